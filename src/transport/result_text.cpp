/*
 * Words a result code by looking at the code together with the family of the export that returned
 * it. ResultLine adds the export name and the number to what ResultMeaning gives. ResultMeaning
 * tries the fixed texts first, then lets StatusByte show a small leftover code as a character or
 * in hex. No state is kept between calls.
 */
#include "transport/result_text.h"

#include "brevio.h"

namespace brevio {
namespace {

// Only the low eight bits count, so a negative code shows as its unsigned byte: 65 gives 'A', 10
// gives 0x0a and -56 gives 0xc8. A blank goes to hex too, since it could not be seen between the
// quotes.
std::string StatusByte(std::int32_t code) {
  const auto byte = static_cast<unsigned char>(code & 0xFF);
  if (byte > 0x20 && byte < 0x7F) {
    return "the gateway answered with the status '" + std::string(1, static_cast<char>(byte)) + "'";
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("the gateway answered with the status byte 0x") + kDigits[byte >> 4] +
         kDigits[byte & 15];
}

}  // namespace

std::string ResultMeaning(ExportFamily family, std::int32_t code) {
  // A family not named here falls into the other group, so a new held-style one must be added or
  // its codes get the wrong texts.
  const bool held_style = family == ExportFamily::connect || family == ExportFamily::close ||
                          family == ExportFamily::held || family == ExportFamily::unit;
  switch (code) {
    case BREVIO_OK:
      if (family == ExportFamily::list) {
        return "the list was worked through; each entry's outcome is in the transfer log";
      }
      return family == ExportFamily::account ? "the gateway answered"
                                             : "the gateway accepted the message";
    case BREVIO_REFUSED:
      if (held_style) return "the gateway refused it (status 'X')";
      // Leaving the switch, not returning, lets a code without a meaning in this family still be
      // tried as a status byte below.
      break;
    case BREVIO_DIRECT_REFUSED:
      if (!held_style) return "the gateway refused it (status 'X')";
      break;
    case BREVIO_NO_GATEWAY:
      if (family == ExportFamily::unit) return "neither gateway host could be connected";
      break;
    case BREVIO_SEND_INCOMPLETE:
      if (held_style) return "the request was not sent whole";
      break;
    case BREVIO_RECEIVE_INCOMPLETE:
      if (held_style) return "the reply did not arrive whole, or not in time";
      break;
    case BREVIO_BAD_DESTINATION:
      if (family == ExportFamily::unit)
        return "a destination number part is empty or begins with a blank";
      break;
    case BREVIO_DIRECT_BAD_INPUT:
      if (family == ExportFamily::list) return "the list file cannot be opened";
      if (family == ExportFamily::direct) {
        return "a destination number part is empty or begins with a blank";
      }
      break;
    case BREVIO_LOOKUP_FAILED:
      if (!held_style) return "the gateway host or the protocol \"tcp\" could not be looked up";
      break;
    case BREVIO_CONNECT_FAILED:
      if (!held_style) return "the connection to the gateway failed";
      break;
    case BREVIO_SEND_FAILED:
      if (!held_style) return "sending the request failed";
      break;
    case BREVIO_RECEIVE_FAILED:
      if (!held_style) return "no reply arrived";
      break;
    case BREVIO_WRONG_VERSION:
      if (!held_style) return "the socket library is not version 2.2";
      break;
    case BREVIO_DIRECT_STARTUP_FAILED:
      if (!held_style) return "the socket library could not be started";
      break;
    case BREVIO_STARTUP_FAILED:
      if (family == ExportFamily::unit || family == ExportFamily::connect) {
        return "the socket library could not be started";
      }
      break;
    default:
      break;
  }
  // The range is that of a signed 8-bit value: an unmatched 200 is called undocumented, not cut
  // down to a byte.
  if (code >= -128 && code <= 127 && family != ExportFamily::list) return StatusByte(code);
  return "a result the library does not document";
}

// The name must be a non-null, NUL-terminated string, as std::string is built straight from it.
std::string ResultLine(const char* export_name, ExportFamily family, std::int32_t code) {
  return std::string(export_name) + ": " + std::to_string(code) + " (" +
         ResultMeaning(family, code) + ")";
}

}  // namespace brevio
