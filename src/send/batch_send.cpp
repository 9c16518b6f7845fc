#include "send/batch_send.h"

#include "records/content_scrambler.h"
#include "records/message_records.h"
#include "records/record_layout.h"
#include "records/url_records.h"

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

}  // namespace

ListKind ListKindOf(const transport::CoreSettings& settings, ListVariant variant, const char* url) {
  switch (variant) {
    case ListVariant::plain:
      return {&records::BuildBatchRecord, kBatchMessage, records::common::dest_name};
    case ListVariant::tabs_as_line_feeds:
      return {&records::BuildBatchRecord, kBatchExMessage, records::common::dest_name};
    case ListVariant::scrambled:
      return {[&table = *settings.scramble_table](const MessageFields& fields) {
                return records::BuildSecretRecord(fields, std::nullopt, table);
              },
              kSecretMessage, records::common::dest_name};
    case ListVariant::url:
      break;
  }
  return {[url](const MessageFields& fields) { return records::BuildUrlBatchRecord(fields, url); },
          kUrlMessage, records::url_layout::dest_name};
}

ResultCode BatchSend(const transport::CoreSettings& settings, const char* list_path,
                     const MessageFields& call) {
  return SendList(settings, list_path, call, ListKindOf(settings, ListVariant::plain, ""));
}

ResultCode BatchSendEx(const transport::CoreSettings& settings, const char* list_path,
                       const MessageFields& call) {
  return SendList(settings, list_path, call,
                  ListKindOf(settings, ListVariant::tabs_as_line_feeds, ""));
}

ResultCode BatchSendSecret(const transport::CoreSettings& settings, const char* list_path,
                           const MessageFields& call) {
  return SendList(settings, list_path, call, ListKindOf(settings, ListVariant::scrambled, ""));
}

ResultCode UrlBatchSend(const transport::CoreSettings& settings, const char* list_path,
                        const MessageFields& call, const char* url) {
  return SendList(settings, list_path, call, ListKindOf(settings, ListVariant::url, url));
}

}  // namespace brevio::send
