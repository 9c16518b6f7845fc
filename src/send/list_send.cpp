#include "send/list_send.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "transport/direct_exchange.h"
#include "transport/socket_library.h"
#include "transport/transfer_log.h"

namespace brevio::send {
namespace {

using transport::DirectFailure;

template <std::size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Text the gateway sent is logged with every byte below 0x20 as a blank, so that
// no reply can end a log line early or write one of its own.
template <std::size_t N>
void CopyGatewayText(char (&out)[N], std::string_view text) {
  CopyText(out, text);
  for (char& byte : out) {
    if (byte != '\0' && static_cast<unsigned char>(byte) < 0x20) byte = ' ';
  }
}

// The number parts as the request carries them, before the reply overwrites
// them. Every kind keeps them at the offsets of the common layout.
EntryLine RequestNumber(const records::GatewayRecord& request) {
  EntryLine line;
  CopyText(line.dest_no1, records::ReadText(request, records::common::dest_no1));
  CopyText(line.dest_no2, records::ReadText(request, records::common::dest_no2));
  CopyText(line.dest_no3, records::ReadText(request, records::common::dest_no3));
  return line;
}

// The bracketed words are Korean in code page 949 bytes: C0FC BCDB BCBA B0F8 means
// "sending succeeded", C0FC BCDB BDC7 C6D0 "sending failed". A failed line ends
// with what failed, " : ..." after the number, or a blank when the gateway
// answered otherwise than 'O'. The spelling "Receving" is part of the log's text.
constexpr char kSent[] = "[\xC0\xFC\xBC\xDB\xBC\xBA\xB0\xF8] %s %s-%s-%s \n";
constexpr char kNotSent[] = "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s%s\n";

const char* FailureSuffix(DirectFailure failure) {
  switch (failure) {
    case DirectFailure::none:
      break;
    case DirectFailure::socket_creation:
      return " : socket creation failed";
    case DirectFailure::reuse_address:
      return " : setsockopt";
    case DirectFailure::connect:
      return " : connect failed";
    case DirectFailure::send:
      return " : Sending failed";
    case DirectFailure::receive:
      return " : Receving failed";
  }
  return " ";
}

// A failed exchange's line; with DirectFailure::none, that of a reply other than 'O'.
void AppendNotSentLine(const transport::Settings& settings, const EntryLine& line,
                       DirectFailure failure) {
  transport::AppendTransferLog(settings, kNotSent, line.dest_name, line.dest_no1, line.dest_no2,
                               line.dest_no3, FailureSuffix(failure));
}

// After a completed exchange: the reply's status decides, and never ends the list.
void AppendReplyLine(const transport::Settings& settings, const EntryLine& line,
                     std::uint8_t status) {
  if (status == 'O') {
    transport::AppendTransferLog(settings, kSent, line.dest_name, line.dest_no1, line.dest_no2,
                                 line.dest_no3);
  } else {
    AppendNotSentLine(settings, line, DirectFailure::none);
  }
}

}  // namespace

std::int32_t NextMemberNo(std::int32_t member_no) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(member_no) + 1u);
}

PreparedEntry PrepareListEntry(const ListKind& kind, const records::MessageFields& fields) {
  PreparedEntry entry;
  entry.record = kind.build(fields);
  entry.line = RequestNumber(entry.record);
  return entry;
}

EntryResult FinishListEntry(const transport::Settings& settings, const ListKind& kind,
                            PreparedEntry& entry, DirectFailure failure) {
  EntryResult result;
  result.failure = failure;
  // Once the receive has begun, the name's bytes may be the gateway's.
  const std::string_view name = records::ReadText(entry.record, kind.dest_name);
  if (failure == DirectFailure::none || failure == DirectFailure::receive) {
    CopyGatewayText(entry.line.dest_name, name);
  } else {
    CopyText(entry.line.dest_name, name);
  }
  if (failure != DirectFailure::none) {
    AppendNotSentLine(settings, entry.line, failure);
    return result;
  }
  result.status = records::StatusOf(entry.record);
  AppendReplyLine(settings, entry.line, result.status);
  return result;
}

EntryResult SendListEntry(const transport::Settings& settings,
                          const transport::DirectAddress& target, const ListKind& kind,
                          const records::MessageFields& fields) {
  PreparedEntry entry = PrepareListEntry(kind, fields);
  return FinishListEntry(settings, kind, entry,
                         transport::ExchangeDirect(settings, target, entry.record));
}

ResultCode SendList(const transport::Settings& settings, const char* list_path,
                    const records::MessageFields& call, const ListKind& kind) {
  const transport::SocketLibrary library(*settings.sockets);
  if (!library.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  ListFileReader list(list_path);
  if (!list.is_open()) return BREVIO_DIRECT_BAD_INPUT;
  transport::DirectAddress target;
  if (const ResultCode prepared = transport::PrepareDirectExchange(settings, target);
      prepared != BREVIO_OK) {
    return prepared;
  }

  records::MessageFields fields = call;
  std::int32_t member_no = call.member_no;
  ListEntry entry;
  while (list.ReadEntry(entry, kind.message)) {
    fields.dest = {entry.dest_no1.c_str(), entry.dest_no2.c_str(), entry.dest_no3.c_str()};
    fields.dest_name = entry.dest_name.c_str();
    fields.message = entry.message.c_str();
    fields.member_no = member_no;
    member_no = NextMemberNo(member_no);

    const EntryResult result = SendListEntry(settings, target, kind, fields);
    if (result.failure != DirectFailure::none) {
      list.Close();
      return transport::DirectFailureCode(result.failure);
    }
  }
  list.Close();
  // A list that could not be read to its end was not worked through.
  if (list.failed()) return BREVIO_DIRECT_BAD_INPUT;
  return library.IsVersion22() ? BREVIO_OK : BREVIO_WRONG_VERSION;
}

}  // namespace brevio::send
