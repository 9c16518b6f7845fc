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

// The four texts of an entry's log line, copied out of the record.
struct EntryLine {
  char dest_name[kListNameLimit + 1] = {};
  char dest_no1[kListNumberLimit + 1] = {};
  char dest_no2[kListNumberLimit + 1] = {};
  char dest_no3[kListNumberLimit + 1] = {};
};

template <std::size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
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
// "sending succeeded", C0FC BCDB BDC7 C6D0 "sending failed". The spelling
// "Receving" is part of the log's text.
constexpr char kSent[] = "[\xC0\xFC\xBC\xDB\xBC\xBA\xB0\xF8] %s %s-%s-%s \n";
constexpr char kNotSent[] = "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s \n";
constexpr char kSocketFailed[] =
    "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s : socket creation failed\n";
constexpr char kReuseFailed[] = "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s : setsockopt\n";
constexpr char kConnectFailed[] =
    "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s : connect failed\n";
constexpr char kSendFailed[] = "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s : Sending failed\n";
constexpr char kReceiveFailed[] =
    "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] %s %s-%s-%s : Receving failed\n";

// The text as a template argument keeps it a constant that the compiler checks
// against the arguments.
template <const char* Text>
void Append(const transport::Settings& settings, const EntryLine& line) {
  transport::AppendTransferLog(settings, Text, line.dest_name, line.dest_no1, line.dest_no2,
                               line.dest_no3);
}

// After a completed exchange: the reply's status decides, and never ends the list.
void AppendReplyLine(const transport::Settings& settings, const EntryLine& line,
                     std::uint8_t status) {
  if (status == 'O') {
    Append<kSent>(settings, line);
  } else {
    Append<kNotSent>(settings, line);
  }
}

void AppendFailureLine(const transport::Settings& settings, const EntryLine& line,
                       DirectFailure failure) {
  switch (failure) {
    case DirectFailure::none:
      return;
    case DirectFailure::socket_creation:
      return Append<kSocketFailed>(settings, line);
    case DirectFailure::reuse_address:
      return Append<kReuseFailed>(settings, line);
    case DirectFailure::connect:
      return Append<kConnectFailed>(settings, line);
    case DirectFailure::send:
      return Append<kSendFailed>(settings, line);
    case DirectFailure::receive:
      return Append<kReceiveFailed>(settings, line);
  }
}

// The counter is 32 bits wide and wraps, as the record's field does.
std::int32_t NextMemberNo(std::int32_t member_no) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(member_no) + 1u);
}

}  // namespace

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

    records::GatewayRecord record = kind.build(fields);
    EntryLine line = RequestNumber(record);
    const DirectFailure failure = transport::ExchangeDirect(settings, target, record);
    CopyText(line.dest_name, records::ReadText(record, kind.dest_name));
    if (failure != DirectFailure::none) {
      list.Close();
      AppendFailureLine(settings, line, failure);
      return transport::DirectFailureCode(failure);
    }
    AppendReplyLine(settings, line, records::StatusOf(record));
  }
  list.Close();
  return library.IsVersion22() ? BREVIO_OK : BREVIO_WRONG_VERSION;
}

}  // namespace brevio::send
