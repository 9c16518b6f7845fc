#include "records/kind_fields.h"

#include <array>

#include "records/record_layout.h"

namespace brevio::records {
namespace {

using Role = FieldRole;

// A field shown in words under its own name, or under words.
constexpr KindField Shown(std::string_view name, const TextField& at, Role role) {
  return {name, at, role, name};
}
constexpr KindField Shown(std::string_view name, const TextField& at, Role role,
                          std::string_view words) {
  return {name, at, role, words};
}
constexpr KindField Shown(std::string_view name, const IntField& at) {
  return {name, {at.offset, 4, 4}, Role::integer, name};
}
constexpr KindField ShownByte(std::string_view name, std::size_t offset, std::string_view words) {
  return {name, {offset, 1, 1}, Role::byte, words};
}
// Fields the description leaves out.
constexpr KindField Unshown(std::string_view name, const TextField& at, Role role) {
  return {name, at, role, {}};
}
constexpr KindField Unshown(std::string_view name, const IntField& at) {
  return {name, {at.offset, 4, 4}, Role::integer, {}};
}
constexpr KindField UnshownByte(std::string_view name, std::size_t offset) {
  return {name, {offset, 1, 1}, Role::byte, {}};
}

// The kinds of one message in the common layout: held, unit, batch and scrambled.
template <std::size_t Extra>
constexpr std::array<KindField, 18 + Extra> MessageKind(Role text, const IntField& member_no,
                                                        std::array<KindField, Extra> extra) {
  std::array<KindField, 18 + Extra> fields = {{
      Shown("kind", common::kind, Role::plain),
      Shown("user_id", common::user_id, Role::plain),
      Shown("password", common::password, Role::password),
      Shown("user_code", common::user_code, Role::plain),
      Shown("user_extra", common::user_extra, Role::plain),
      ShownByte("status", common::status, "status"),
      Shown("dest_no1", common::dest_no1, Role::number, "dest"),
      Shown("dest_no2", common::dest_no2, Role::number, "dest"),
      Shown("dest_no3", common::dest_no3, Role::number, "dest"),
      Shown("message", common::message, text),
      Shown("reserve_date", common::reserve_date, Role::plain),
      Shown("reserve_time", common::reserve_time, Role::plain),
      Shown("sender_no1", common::sender_no1, Role::number, "sender"),
      Shown("sender_no2", common::sender_no2, Role::number, "sender"),
      Shown("sender_no3", common::sender_no3, Role::number, "sender"),
      Shown("dest_name", common::dest_name, text),
      Shown("member_no", member_no),
      Unshown("reply_value1", common::reply_value1),
  }};
  for (std::size_t i = 0; i < Extra; ++i) fields[18 + i] = extra[i];
  return fields;
}

constexpr auto kHeld =
    MessageKind<2>(Role::text, common::member_no,
                   {{Unshown("reply_value2", common::reply_value2),
                     Shown("aux_text", common::held_aux_text, Role::plain, "seq_count")}});
constexpr auto kUnit = MessageKind<1>(Role::text, common::member_no,
                                      {{Unshown("reply_value2", common::reply_value2)}});
constexpr auto kBatch = MessageKind<1>(Role::text, common::batch_member_no,
                                       {{Unshown("reply_value2", common::reply_value2)}});
constexpr auto kSecret = MessageKind<4>(
    Role::scrambled, common::member_no,
    {{Unshown("reply_value2", common::reply_value2), Unshown("secret_flag", common::secret_flag),
      UnshownByte("secret_mark", common::secret_mark),
      Shown("aux_text", common::secret_aux_text, Role::plain, "seq_count")}});

template <bool Unit>
constexpr std::array<KindField, 18> UrlKind() {
  return {{
      Shown("kind", common::kind, Role::plain),
      Shown("user_id", common::user_id, Role::plain),
      Shown("password", common::password, Role::password),
      Shown("user_code", common::user_code, Role::plain),
      Shown("user_extra", common::user_extra, Role::plain),
      ShownByte("status", common::status, "status"),
      Shown("dest_no1", common::dest_no1, Role::number, "dest"),
      Shown("dest_no2", common::dest_no2, Role::number, "dest"),
      Shown("dest_no3", common::dest_no3, Role::number, "dest"),
      Shown("message", Unit ? url_layout::unit_message : url_layout::batch_message, Role::text),
      Shown("url", Unit ? url_layout::unit_url : url_layout::batch_url, Role::plain),
      Shown("reserve_date", url_layout::reserve_date, Role::plain),
      Shown("reserve_time", url_layout::reserve_time, Role::plain),
      Shown("sender_no1", url_layout::sender_no1, Role::number, "sender"),
      Shown("sender_no2", url_layout::sender_no2, Role::number, "sender"),
      Shown("sender_no3", url_layout::sender_no3, Role::number, "sender"),
      Shown("dest_name", url_layout::dest_name, Role::text),
      Shown("member_no", url_layout::member_no),
  }};
}
constexpr auto kUrlUnit = UrlKind<true>();
constexpr auto kUrlBatch = UrlKind<false>();

constexpr std::array<KindField, 7> kCash = {{
    Shown("kind", common::kind, Role::plain),
    Shown("user_id", common::user_id, Role::plain),
    Unshown("password", common::password, Role::password),
    Shown("user_code", common::user_code, Role::plain),
    ShownByte("status", common::status, "query"),
    Unshown("reply_value1", common::reply_value1),
    Unshown("reply_value2", common::reply_value2),
}};

constexpr std::array<KindField, 6> kLogin = {{
    Shown("kind", common::kind, Role::plain),
    Shown("user_id", common::user_id, Role::plain),
    Shown("password", common::password, Role::password),
    UnshownByte("status", common::status),
    Unshown("reply_value1", common::reply_value1),
    Unshown("reply_value2", common::reply_value2),
}};

template <bool Scrambled, std::size_t Extra>
constexpr std::array<KindField, 12 + Extra> ShortKind(const TextField& message,
                                                      const TextField& reserve_date,
                                                      const TextField& reserve_time,
                                                      std::array<KindField, Extra> extra) {
  constexpr Role text = Scrambled ? Role::scrambled : Role::text;
  std::array<KindField, 12 + Extra> fields = {{
      Shown("dest_no1", short_form::dest_no1, Role::number, "dest"),
      Shown("dest_no2", short_form::dest_no2, Role::number, "dest"),
      Shown("dest_no3", short_form::dest_no3, Role::number, "dest"),
      UnshownByte("status", short_form::status),
      Shown("sender_no1", short_form::sender_no1, Role::number, "sender"),
      Shown("sender_no2", short_form::sender_no2, Role::number, "sender"),
      Shown("sender_no3", short_form::sender_no3, Role::number, "sender"),
      Shown("member_no", short_form::member_no),
      Shown("dest_name", short_form::dest_name, text),
      Shown("message", message, text),
      Shown("reserve_date", reserve_date, Role::plain),
      Shown("reserve_time", reserve_time, Role::plain),
  }};
  for (std::size_t i = 0; i < Extra; ++i) fields[12 + i] = extra[i];
  return fields;
}

constexpr auto kShort = ShortKind<false, 0>(short_form::message, short_form::reserve_date,
                                            short_form::reserve_time, {});
constexpr auto kShortScrambled = ShortKind<true, 2>(
    short_form::secret_message, short_form::secret_reserve_date, short_form::secret_reserve_time,
    {{Unshown("secret_flag", short_form::secret_flag),
      UnshownByte("secret_mark", short_form::secret_mark)}});

constexpr std::array<KindField, 4> kClosing = {{
    Unshown("kind", common::kind, Role::plain),
    UnshownByte("status", common::status),
    Unshown("reply_value1", common::reply_value1),
    Unshown("reply_value2", common::reply_value2),
}};

}  // namespace

std::span<const KindField> FieldsOf(RecordKind kind, bool scrambled) {
  switch (kind) {
    case RecordKind::held:
      return kHeld;
    case RecordKind::unit:
      return kUnit;
    case RecordKind::batch:
      return kBatch;
    case RecordKind::secret:
      return kSecret;
    case RecordKind::url_unit:
      return kUrlUnit;
    case RecordKind::url_batch:
      return kUrlBatch;
    case RecordKind::cash:
      return kCash;
    case RecordKind::login:
      return kLogin;
    case RecordKind::short_form:
      break;
  }
  if (scrambled) return kShortScrambled;
  return kShort;
}

std::span<const KindField> ClosingRecordFields() { return kClosing; }

}  // namespace brevio::records
