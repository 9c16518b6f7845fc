#include "request.h"

#include <algorithm>
#include <charconv>

#include "records/field.h"
#include "records/record_layout.h"
#include "unscramble.h"

namespace brevio::gateway {
namespace {

using namespace records;

std::string Text(std::span<const std::uint8_t> record, const TextField& field) {
  return std::string(ReadText(record, field));
}

std::optional<std::int32_t> Decimal(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Bytes 0 to 106, alike in every kind of the 328-byte record.
void ReadCommonStart(std::span<const std::uint8_t> record, Request& request) {
  request.user_id = Text(record, common::user_id);
  request.user_code = Text(record, common::user_code);
  request.user_extra = Text(record, common::user_extra);
  request.dest_no1 = Text(record, common::dest_no1);
  request.dest_no2 = Text(record, common::dest_no2);
  request.dest_no3 = Text(record, common::dest_no3);
  request.reservation = record[common::status] == 'R';
}

void ReadCommonMessage(std::span<const std::uint8_t> record, Request& request) {
  ReadCommonStart(record, request);
  request.sender_no1 = Text(record, common::sender_no1);
  request.sender_no2 = Text(record, common::sender_no2);
  request.sender_no3 = Text(record, common::sender_no3);
  request.reserve_date = Text(record, common::reserve_date);
  request.reserve_time = Text(record, common::reserve_time);
  const std::string_view name = ReadText(record, common::dest_name);
  const std::string_view message = ReadText(record, common::message);
  request.scrambled = request.kind == RequestKind::secret;
  request.dest_name = request.scrambled ? UnscrambleName(name) : std::string(name);
  request.message = request.scrambled ? UnscrambleMessage(message) : std::string(message);
  request.member_no = ReadInt(
      record, request.kind == RequestKind::batch ? common::batch_member_no : common::member_no);
  if (request.kind == RequestKind::held) {
    request.opens_sequence = true;
    request.seq_count = Decimal(ReadText(record, common::held_aux_text));
  } else if (request.kind == RequestKind::secret) {
    // Only the full form of a held send writes aux_text into "QX"; the single and
    // list-file sends leave it zero.
    const std::string_view aux_text = ReadText(record, common::secret_aux_text);
    request.opens_sequence = !aux_text.empty();
    if (request.opens_sequence) request.seq_count = Decimal(aux_text);
  }
}

void ReadUrlMessage(std::span<const std::uint8_t> record, Request& request) {
  ReadCommonStart(record, request);
  const bool unit = request.kind == RequestKind::url_unit;
  request.message = Text(record, unit ? url_layout::unit_message : url_layout::batch_message);
  request.url = Text(record, unit ? url_layout::unit_url : url_layout::batch_url);
  request.reserve_date = Text(record, url_layout::reserve_date);
  request.reserve_time = Text(record, url_layout::reserve_time);
  request.sender_no1 = Text(record, url_layout::sender_no1);
  request.sender_no2 = Text(record, url_layout::sender_no2);
  request.sender_no3 = Text(record, url_layout::sender_no3);
  request.dest_name = Text(record, url_layout::dest_name);
  request.member_no = ReadInt(record, url_layout::member_no);
}

void ReadShortForm(std::span<const std::uint8_t> record, Request& request) {
  request.dest_no1 = Text(record, short_form::dest_no1);
  request.dest_no2 = Text(record, short_form::dest_no2);
  request.dest_no3 = Text(record, short_form::dest_no3);
  request.sender_no1 = Text(record, short_form::sender_no1);
  request.sender_no2 = Text(record, short_form::sender_no2);
  request.sender_no3 = Text(record, short_form::sender_no3);
  request.member_no = ReadInt(record, short_form::member_no);
  // The plain form keeps bytes 52 to 55 zero; the scrambled one has secret_flag 1.
  request.scrambled = ReadInt(record, short_form::secret_flag) == 1;
  const std::string_view name = ReadText(record, short_form::dest_name);
  if (request.scrambled) {
    request.dest_name = UnscrambleName(name);
    request.message = UnscrambleMessage(ReadText(record, short_form::secret_message));
    request.reserve_date = Text(record, short_form::secret_reserve_date);
    request.reserve_time = Text(record, short_form::secret_reserve_time);
  } else {
    request.dest_name = std::string(name);
    request.message = Text(record, short_form::message);
    request.reserve_date = Text(record, short_form::reserve_date);
    request.reserve_time = Text(record, short_form::reserve_time);
  }
  // The short form carries no reservation mark: a date other than "00000000..."
  // is taken as one.
  request.reservation =
      !request.reserve_date.empty() && !request.reserve_date.starts_with("00000000");
}

// The parts joined by '-'; no parts at all give the empty text.
std::string Joined(const std::string& first, const std::string& second, const std::string& third) {
  if (first.empty() && second.empty() && third.empty()) return "";
  return first + "-" + second + "-" + third;
}

}  // namespace

RequestKind KindOf(std::uint8_t first, std::uint8_t second) {
  return KindWithCode(first, second).value_or(RequestKind::short_form);
}

std::string_view KindName(RequestKind kind) {
  return kind == RequestKind::short_form ? "short" : KindCodeOf(kind);
}

std::size_t RecordSize(RequestKind kind) {
  return kind == RequestKind::short_form ? kShortRecordSize : kGatewayRecordSize;
}

std::string Request::dest() const { return Joined(dest_no1, dest_no2, dest_no3); }
std::string Request::sender() const { return Joined(sender_no1, sender_no2, sender_no3); }

Request ReadRequest(std::span<const std::uint8_t> record) {
  Request request;
  request.kind = KindOf(record[0], record[1]);
  switch (request.kind) {
    case RequestKind::held:
    case RequestKind::unit:
    case RequestKind::batch:
    case RequestKind::secret:
      ReadCommonMessage(record, request);
      break;
    case RequestKind::url_unit:
    case RequestKind::url_batch:
      ReadUrlMessage(record, request);
      break;
    case RequestKind::cash:
      request.user_id = Text(record, common::user_id);
      request.user_code = Text(record, common::user_code);
      request.query_code = record[common::status];
      break;
    case RequestKind::login:
      request.user_id = Text(record, common::user_id);
      break;
    case RequestKind::short_form:
      ReadShortForm(record, request);
      break;
  }
  return request;
}

std::string_view PasswordOf(std::span<const std::uint8_t> record) {
  return ReadText(record, common::password);
}

std::vector<std::uint8_t> WithoutPassword(std::span<const std::uint8_t> record) {
  std::vector<std::uint8_t> copy(record.begin(), record.end());
  if (copy.size() == kGatewayRecordSize) {
    std::fill_n(copy.begin() + common::password.offset, common::password.width, 0);
  }
  return copy;
}

}  // namespace brevio::gateway
