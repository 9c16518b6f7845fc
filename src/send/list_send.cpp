#include "send/list_send.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "transport/direct_exchange.h"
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
void AppendNotSentLine(const transport::CoreSettings& settings, const EntryLine& line,
                       DirectFailure failure) {
  transport::AppendTransferLog(settings, kNotSent, line.dest_name, line.dest_no1, line.dest_no2,
                               line.dest_no3, FailureSuffix(failure));
}

// After a completed exchange: the reply's status decides, and never ends the list.
void AppendReplyLine(const transport::CoreSettings& settings, const EntryLine& line,
                     std::uint8_t status) {
  if (status == 'O') {
    transport::AppendTransferLog(settings, kSent, line.dest_name, line.dest_no1, line.dest_no2,
                                 line.dest_no3);
  } else {
    AppendNotSentLine(settings, line, DirectFailure::none);
  }
}

}  // namespace

std::int32_t MemberNoAt(std::int32_t first, std::size_t index) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) +
                                   static_cast<std::uint32_t>(index));
}

records::MessageFields EntryFields(const records::MessageFields& call, std::size_t index,
                                   const char* dest_name, const records::NumberParts& dest,
                                   const char* message) {
  records::MessageFields fields = call;
  fields.dest = dest;
  fields.dest_name = dest_name;
  fields.message = message;
  fields.member_no = MemberNoAt(call.member_no, index);
  return fields;
}

ListSequence::ListSequence(const transport::CoreSettings& settings)
    : settings_(settings), library_(*settings.sockets) {}

bool ListSequence::Open(const char* list_path) {
  list_.emplace(list_path);
  if (list_->is_open()) return true;
  list_.reset();
  return false;
}

ResultCode ListSequence::Prepare() { return transport::PrepareDirectExchange(settings_, target_); }

ResultCode ListSequence::Close() {
  if (!list_) return BREVIO_DIRECT_BAD_INPUT;
  list_->Close();
  // A list that could not be read to its end was not worked through.
  if (list_->failed()) return BREVIO_DIRECT_BAD_INPUT;
  return library_.IsVersion22() ? BREVIO_OK : BREVIO_WRONG_VERSION;
}

PreparedEntry PrepareListEntry(const ListKind& kind, const records::MessageFields& fields) {
  PreparedEntry entry;
  entry.record = kind.build(fields);
  entry.line = RequestNumber(entry.record);
  return entry;
}

EntryResult FinishListEntry(const transport::CoreSettings& settings, const ListKind& kind,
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

EntryResult SendListEntry(const transport::CoreSettings& settings,
                          const transport::DirectAddress& target, const ListKind& kind,
                          const records::MessageFields& fields) {
  PreparedEntry entry = PrepareListEntry(kind, fields);
  return FinishListEntry(settings, kind, entry,
                         transport::ExchangeDirect(settings, target, entry.record));
}

ResultCode SendList(const transport::CoreSettings& settings, const char* list_path,
                    const records::MessageFields& call, const ListKind& kind) {
  ListSequence list(settings);
  if (!list.started()) return BREVIO_DIRECT_STARTUP_FAILED;
  if (!list.Open(list_path)) return BREVIO_DIRECT_BAD_INPUT;
  if (const ResultCode prepared = list.Prepare(); prepared != BREVIO_OK) return prepared;

  ListEntry entry;
  for (std::size_t index = 0; list.Read(entry, kind.message); ++index) {
    const records::MessageFields fields =
        EntryFields(call, index, entry.dest_name.c_str(),
                    {entry.dest_no1.c_str(), entry.dest_no2.c_str(), entry.dest_no3.c_str()},
                    entry.message.c_str());
    const EntryResult result = SendListEntry(settings, list.target(), kind, fields);
    if (result.failure != DirectFailure::none) {
      list.Close();
      return transport::DirectFailureCode(result.failure);
    }
  }
  return list.Close();
}

}  // namespace brevio::send
