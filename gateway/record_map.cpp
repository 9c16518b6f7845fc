#include "record_map.h"

#include <algorithm>
#include <cstdint>

#include "records/record_layout.h"

namespace brevio::gateway {
namespace {

using namespace records;

NamedField Named(std::string_view name, const TextField& field) {
  return {name, field.offset, field.width};
}
NamedField Named(std::string_view name, const IntField& field) {
  return {name, field.offset, sizeof(std::int32_t)};
}
NamedField Byte(std::string_view name, std::size_t offset) { return {name, offset, 1}; }

// kind to dest_no3: bytes 0 to 106, alike in every 328-byte kind.
void AddCommonStart(std::vector<NamedField>& fields) {
  fields.insert(fields.end(),
                {Named("kind", common::kind), Named("user_id", common::user_id),
                 Named("password", common::password), Named("user_code", common::user_code),
                 Named("user_extra", common::user_extra), Byte("status", common::status),
                 Named("dest_no1", common::dest_no1), Named("dest_no2", common::dest_no2),
                 Named("dest_no3", common::dest_no3)});
}

void AddReplyValues(std::vector<NamedField>& fields) {
  fields.push_back(Named("reply_value1", common::reply_value1));
  fields.push_back(Named("reply_value2", common::reply_value2));
}

std::vector<NamedField> MessageFields(RequestKind kind) {
  std::vector<NamedField> fields;
  AddCommonStart(fields);
  fields.insert(fields.end(),
                {Named("message", common::message), Named("reserve_date", common::reserve_date),
                 Named("reserve_time", common::reserve_time)});
  if (kind == RequestKind::batch) fields.push_back(Named("member_no", common::batch_member_no));
  fields.insert(fields.end(),
                {Named("sender_no1", common::sender_no1), Named("sender_no2", common::sender_no2),
                 Named("sender_no3", common::sender_no3), Named("dest_name", common::dest_name)});
  if (kind != RequestKind::batch) fields.push_back(Named("member_no", common::member_no));
  if (kind == RequestKind::secret) fields.push_back(Named("secret_flag", common::secret_flag));
  AddReplyValues(fields);
  if (kind == RequestKind::held) fields.push_back(Named("aux_text", common::held_aux_text));
  if (kind == RequestKind::secret) {
    fields.push_back(Byte("secret_mark", common::secret_mark));
    fields.push_back(Named("aux_text", common::secret_aux_text));
  }
  return fields;
}

std::vector<NamedField> UrlFields(RequestKind kind) {
  const bool unit = kind == RequestKind::url_unit;
  std::vector<NamedField> fields;
  AddCommonStart(fields);
  fields.insert(
      fields.end(),
      {Named("message", unit ? url_layout::unit_message : url_layout::batch_message),
       Named("url", unit ? url_layout::unit_url : url_layout::batch_url),
       Named("reserve_date", url_layout::reserve_date),
       Named("reserve_time", url_layout::reserve_time), Named("sender_no1", url_layout::sender_no1),
       Named("sender_no2", url_layout::sender_no2), Named("sender_no3", url_layout::sender_no3),
       Named("dest_name", url_layout::dest_name), Named("member_no", url_layout::member_no)});
  return fields;
}

std::vector<NamedField> ShortFields(bool scrambled) {
  std::vector<NamedField> fields = {
      Named("dest_no1", short_form::dest_no1),     Named("dest_no2", short_form::dest_no2),
      Named("dest_no3", short_form::dest_no3),     Byte("status", short_form::status),
      Named("sender_no1", short_form::sender_no1), Named("sender_no2", short_form::sender_no2),
      Named("sender_no3", short_form::sender_no3), Named("dest_name", short_form::dest_name),
      Named("member_no", short_form::member_no)};
  if (scrambled) {
    fields.insert(fields.end(), {Named("secret_flag", short_form::secret_flag),
                                 Named("message", short_form::secret_message),
                                 Byte("secret_mark", short_form::secret_mark),
                                 Named("reserve_date", short_form::secret_reserve_date),
                                 Named("reserve_time", short_form::secret_reserve_time)});
  } else {
    fields.insert(fields.end(), {Named("message", short_form::message),
                                 Named("reserve_date", short_form::reserve_date),
                                 Named("reserve_time", short_form::reserve_time)});
  }
  return fields;
}

}  // namespace

std::vector<NamedField> RecordFields(RequestKind kind, bool scrambled) {
  std::vector<NamedField> fields;
  switch (kind) {
    case RequestKind::held:
    case RequestKind::unit:
    case RequestKind::batch:
    case RequestKind::secret:
      fields = MessageFields(kind);
      break;
    case RequestKind::url_unit:
    case RequestKind::url_batch:
      fields = UrlFields(kind);
      break;
    case RequestKind::cash:
      fields = {Named("kind", common::kind), Named("user_id", common::user_id),
                Named("password", common::password), Named("user_code", common::user_code),
                Byte("status", common::status)};
      AddReplyValues(fields);
      break;
    case RequestKind::login:
      fields = {Named("kind", common::kind), Named("user_id", common::user_id),
                Named("password", common::password), Byte("status", common::status)};
      AddReplyValues(fields);
      break;
    case RequestKind::short_form:
      fields = ShortFields(scrambled);
      break;
  }
  std::sort(fields.begin(), fields.end(),
            [](const NamedField& a, const NamedField& b) { return a.offset < b.offset; });
  return fields;
}

std::vector<NamedField> ClosingRecordFields() {
  std::vector<NamedField> fields = {Named("kind", common::kind), Byte("status", common::status)};
  AddReplyValues(fields);
  return fields;
}

}  // namespace brevio::gateway
