/*
 * Turns a client's settings into those the transport works with, and turns the transport's result
 * codes back into outcomes. The constructor points core into the state's own settings, so those
 * must stay unchanged for as long as the state lives. After a call, HeldOutcome or DirectOutcome
 * reads the code and status, and the result then goes through Done, which hands lookup and connect
 * failures to Located for a description. TakeNumber and ReserveDate work on the other side,
 * preparing fields before a send.
 */
#include "client_state.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "brevio.h"

namespace brevio::detail {

ClientState::ClientState(Settings given) : settings(std::move(given)) {
  // The built-in secondary host stands in for the built-in primary one only: a
  // primary named by the caller without its own secondary has none.
  if (!settings.secondary_host) {
    const transport::CoreSettings builtin = transport::BuiltinSettings();
    settings.secondary_host =
        settings.primary_host == builtin.primary_host ? builtin.secondary_host : "";
  }
  core.primary_host = settings.primary_host.c_str();
  // secondary_host has a value by now, since the block above fills it when the caller did not.
  // Where relies on this too.
  core.secondary_host = settings.secondary_host->c_str();
  core.secondary_after_unknown_primary = false;
  core.port = settings.port;
  core.log_dir = settings.log_dir ? settings.log_dir->c_str() : nullptr;
  core.held_timeout_ms = static_cast<int>(settings.held_timeout.count());
  core.direct_timeout_ms = static_cast<int>(settings.direct_timeout.count());
  core.record_deadline_ms = static_cast<int>(settings.record_deadline.count());
  core.sockets = &transport::SystemSockets();
  core.local_time = &transport::SystemLocalTime;
  core.scramble_table = &settings.scramble_table;
  core.failure_reports = settings.failure_reports;
  if (settings.wire_observer || settings.dry_run) {
    // The wrapper must receive the system's sockets before core.sockets is switched to the wrapper
    // itself. The state owns it, so the pointer lasts as long as core does.
    tapped = std::make_unique<cpp::TappedSockets>(*core.sockets, settings.wire_observer,
                                                  settings.dry_run);
    core.sockets = tapped.get();
  }
  if (settings.dry_run) {
    // These must be cleared before the next test, which is what puts a real stream in place of a
    // null one.
    core.log_dir = nullptr;
    core.failure_reports = nullptr;
  }
  if (core.failure_reports == nullptr) {
#if defined(_WIN32)
    discarded = std::fopen("NUL", "w");
#else
    discarded = std::fopen("/dev/null", "w");
#endif
    // failure_reports is never null after this. If the null device did not open, discarded stays
    // null and the destructor leaves stderr open.
    core.failure_reports = discarded != nullptr ? discarded : stderr;
  }
}

ClientState::~ClientState() {
  // Closes only the stream opened by the constructor; one supplied in the settings remains the
  // caller's to close.
  if (discarded != nullptr) std::fclose(discarded);
}

Result ClientState::Located(Result result, bool held) const {
  // A held connection ends at a primary name that cannot be looked up; the
  // transport says only that no host answered.
  if (held && result.outcome == Outcome::connect_failed) {
    transport::Ipv4Address address;
    const char* host = settings.primary_host.c_str();
    // A dotted address parses at once and needs no lookup. Only when both attempts fail does the
    // outcome change; if the name resolves now, it stays connect_failed.
    if (!core.sockets->ParseDottedAddress(host, address) &&
        !core.sockets->ResolveHost(host, address)) {
      result.outcome = Outcome::lookup_failed;
    }
  }
  // Comes last because the wording depends on the outcome as corrected above.
  result.detail = Where(result.outcome, held);
  return result;
}

std::string ClientState::Where(Outcome outcome, bool held) const {
  std::string port(1, ':');
  port += std::to_string(settings.port);
  if (outcome == Outcome::lookup_failed) {
    std::string text = "host ";
    text += settings.primary_host;
    text += " cannot be looked up";
    return text;
  }
  // With hosts h1 and h2 and port 5000, a held failure reads "tried h1:5000, then h2:5000" and a
  // direct one "tried h1:5000".
  std::string text = "tried ";
  text += settings.primary_host;
  text += port;
  if (held && !settings.secondary_host->empty()) {
    text += ", then ";
    text += *settings.secondary_host;
    text += port;
  }
  return text;
}

}  // namespace brevio::detail

namespace brevio::cpp {
namespace {

Result Of(Outcome outcome, ResultCode code, const ReplyStatus& status = std::nullopt) {
  Result result{outcome, status, {}};
  result.code = code;
  return result;
}

}  // namespace

Outcome StatusOutcome(std::uint8_t status) {
  if (status == 'O') return Outcome::accepted;
  if (status == 'X') return Outcome::refused;
  return Outcome::other_status;
}

Result HeldOutcome(ResultCode code, const ReplyStatus& status) {
  // A status byte outranks the code, which is then only carried along in the result.
  if (status) return Of(StatusOutcome(*status), code, status);
  // Codes without a case of their own end as socket_library, so a new transport code needs a case
  // here to be told apart.
  switch (code) {
    case BREVIO_NO_GATEWAY:
      return Of(Outcome::connect_failed, code);
    case BREVIO_SEND_INCOMPLETE:
      return Of(Outcome::send_failed, code);
    case BREVIO_RECEIVE_INCOMPLETE:
      return Of(Outcome::receive_failed, code);
    case BREVIO_BAD_DESTINATION:
      return Of(Outcome::bad_destination, code);
    default:
      return Of(Outcome::socket_library, code);
  }
}

// The version test has to precede the status test: with -7 and a status of 'O', the other order
// would report accepted.
Result DirectOutcome(ResultCode code, const ReplyStatus& status) {
  // -7 comes after a completed exchange: the reply stays at hand.
  if (code == BREVIO_WRONG_VERSION) return Of(Outcome::socket_library, code, status);
  if (status) return Of(StatusOutcome(*status), code, status);
  switch (code) {
    case BREVIO_DIRECT_BAD_INPUT:
      return Of(Outcome::bad_destination, code);
    case BREVIO_LOOKUP_FAILED:
      return Of(Outcome::lookup_failed, code);
    case BREVIO_CONNECT_FAILED:
      return Of(Outcome::connect_failed, code);
    case BREVIO_SEND_FAILED:
      return Of(Outcome::send_failed, code);
    case BREVIO_RECEIVE_FAILED:
      return Of(Outcome::receive_failed, code);
    default:
      return Of(Outcome::socket_library, code);
  }
}

bool TakeNumber(FieldTexts& texts, const PhoneNumber& number, const char* name, std::size_t limit,
                Cut cut, NumberTexts& out) {
  const std::optional<std::array<std::string_view, 3>> parts = number.parts();
  if (!parts) {
    texts.Fail(Outcome::bad_destination,
               std::string(name) + std::string(": \"") + std::string(number.whole()) +
                   "\" is not a telephone number (write it as 010-1234-5678)");
    return false;
  }
  // The parts' field names, the stem and a digit, written in place.
  char field[32];
  // Two bytes are held back for the digit and the terminator, so at most 30 characters of name are
  // used. For "dest_no" the stem is 7, the digit goes to index 7 and the terminator to index 8.
  const std::size_t stem = std::min(std::strlen(name), sizeof field - 2);
  std::memcpy(field, name, stem);
  field[stem + 1] = '\0';
  const auto part = [&](std::size_t at) {
    // One buffer serves all three names, its digit rewritten for each part: at 0 gives '1', at 2
    // gives '3'.
    field[stem] = static_cast<char>('1' + at);
    return texts.Take((*parts)[at], field, limit, cut);
  };
  const char* first = part(0);
  const char* second = part(1);
  const char* third = part(2);
  // out is written only when all three parts were taken, so a failure leaves the caller's texts as
  // they were.
  if (first == nullptr || second == nullptr || third == nullptr) return false;
  out = {first, second, third};
  return true;
}

std::string_view ReserveDate(std::string_view given) {
  // A date that is given passes through unchecked, as a view of the caller's own characters.
  return given.empty() ? std::string_view("00000000") : given;
}

}  // namespace brevio::cpp
