#include "send/batch_send.h"

#include "records/content_scrambler.h"
#include "records/message_records.h"
#include "records/record_layout.h"
#include "records/url_records.h"
#include "send/list_send.h"

namespace brevio::send {
namespace {

using records::MessageFields;

// A message is cut where its field would cut it, so that its terminating zero
// stays inside the field, and never splits a character.
constexpr MessageRule kBatchMessage{records::common::message.capacity, true, false};
constexpr MessageRule kBatchExMessage{records::common::message.capacity, true, true};
constexpr MessageRule kUrlMessage{records::url_layout::batch_message.capacity, true, false};
// Exactly the first 80 bytes are scrambled, whatever characters they hold.
constexpr MessageRule kSecretMessage{records::kScrambledMessageLength, false, false};

static_assert(kBatchMessage.limit <= kListMessageMax && kUrlMessage.limit <= kListMessageMax &&
              kSecretMessage.limit <= kListMessageMax);

ListKind BatchKind(const MessageRule& message) {
  return {&records::BuildBatchRecord, message, records::common::dest_name};
}

}  // namespace

ResultCode BatchSend(const transport::Settings& settings, const char* list_path,
                     const MessageFields& call) {
  return SendList(settings, list_path, call, BatchKind(kBatchMessage));
}

ResultCode BatchSendEx(const transport::Settings& settings, const char* list_path,
                       const MessageFields& call) {
  return SendList(settings, list_path, call, BatchKind(kBatchExMessage));
}

ResultCode BatchSendSecret(const transport::Settings& settings, const char* list_path,
                           const MessageFields& call) {
  const ListKind kind{
      [](const MessageFields& fields) { return records::BuildSecretRecord(fields); },
      kSecretMessage, records::common::dest_name};
  return SendList(settings, list_path, call, kind);
}

ResultCode UrlBatchSend(const transport::Settings& settings, const char* list_path,
                        const MessageFields& call, const char* url) {
  const ListKind kind{
      [url](const MessageFields& fields) { return records::BuildUrlBatchRecord(fields, url); },
      kUrlMessage, records::url_layout::dest_name};
  return SendList(settings, list_path, call, kind);
}

}  // namespace brevio::send
