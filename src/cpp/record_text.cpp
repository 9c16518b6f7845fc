// DescribeRecord: a record's fields in words, read through the record layouts.
#include <cstdio>
#include <string>

#include "brevio/brevio.hpp"
#include "records/field.h"
#include "records/gateway_record.h"
#include "records/record_layout.h"
#include "records/wire_facts.h"
#include "text_fields.h"

namespace brevio {
namespace {

using records::IntField;
using records::TextField;

// Control bytes as \xNN, so that a reply's text cannot drive the terminal it is
// shown on.
std::string Visible(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

class Fields {
 public:
  Fields(std::span<const std::uint8_t> record, Encoding encoding)
      : record_(record), encoding_(encoding) {}

  Fields& Text(const char* name, const TextField& field) {
    std::string quoted(1, '"');  // appended: GCC 12 at -O3 misreads "literal" + string
    quoted += Visible(cpp::FromCp949(encoding_, records::ReadText(record_, field)));
    quoted += '"';
    Add(name, quoted);
    return *this;
  }
  Fields& Plain(const char* name, const TextField& field) {
    Add(name, Visible(records::ReadText(record_, field)));
    return *this;
  }
  Fields& Number(const char* name, const TextField& first, const TextField& second,
                 const TextField& third) {
    std::string number = Visible(records::ReadText(record_, first));
    number += '-';
    number += Visible(records::ReadText(record_, second));
    number += '-';
    number += Visible(records::ReadText(record_, third));
    Add(name, number);
    return *this;
  }
  Fields& Scrambled(const char* name, const TextField& field) {
    Add(name, std::string("(scrambled, ")
                  .append(std::to_string(records::ReadText(record_, field).size()))
                  .append(" bytes)"));
    return *this;
  }
  Fields& Hidden(const char* name, const TextField& field) {
    Add(name, records::ReadText(record_, field).empty() ? "\"\"" : "(hidden)");
    return *this;
  }
  Fields& Int(const char* name, const IntField& field) {
    Add(name, std::to_string(records::ReadInt(record_, field)));
    return *this;
  }
  Fields& Byte(const char* name, std::size_t offset) {
    const std::uint8_t byte = record_[offset];
    static constexpr char kDigits[] = "0123456789abcdef";
    if (byte == 0) {
      Add(name, "0");
    } else if (byte > 0x20 && byte < 0x7F) {
      Add(name, std::string(1, static_cast<char>(byte)));
    } else {
      Add(name, std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15]);
    }
    return *this;
  }
  std::string text() const { return text_; }

 private:
  void Add(const char* name, const std::string& value) {
    if (!text_.empty()) text_ += ' ';
    text_ += name;
    text_ += '=';
    text_ += value;
  }

  std::span<const std::uint8_t> record_;
  Encoding encoding_;
  std::string text_;
};

std::string Short(std::span<const std::uint8_t> record, Encoding encoding) {
  using namespace records::short_form;
  Fields fields(record, encoding);
  fields.Number("dest", dest_no1, dest_no2, dest_no3)
      .Number("sender", sender_no1, sender_no2, sender_no3)
      .Int("member_no", member_no);
  if (records::ReadInt(record, secret_flag) != 0) {
    return std::string("short form, scrambled: ") + fields.Scrambled("dest_name", dest_name)
                                                        .Scrambled("message", secret_message)
                                                        .Plain("reserve_date", secret_reserve_date)
                                                        .Plain("reserve_time", secret_reserve_time)
                                                        .text();
  }
  return std::string("short form: ") + fields.Text("dest_name", dest_name)
                                           .Text("message", message)
                                           .Plain("reserve_date", reserve_date)
                                           .Plain("reserve_time", reserve_time)
                                           .text();
}

}  // namespace

std::string DescribeRecord(std::span<const std::uint8_t> record, Encoding encoding) {
  if (record.size() == records::kShortRecordSize) return Short(record, encoding);
  if (record.size() != records::kGatewayRecordSize) {
    return std::string("(").append(std::to_string(record.size())).append(" bytes: not a record)");
  }
  using namespace records::common;
  namespace url = records::url_layout;
  using records::RecordKind;
  const std::optional<RecordKind> found = records::KindWithCode(record[0], record[1]);
  const RecordKind kind_of = found.value_or(RecordKind::unit);  // read an unknown kind as "bC"
  Fields fields(record, encoding);
  fields.Plain("kind", kind).Plain("user_id", user_id);
  if (kind_of == RecordKind::cash) {
    return fields.Plain("user_code", user_code).Byte("query", status).text();
  }
  fields.Hidden("password", password);
  if (kind_of == RecordKind::login) return fields.text();
  fields.Plain("user_code", user_code).Plain("user_extra", user_extra).Byte("status", status);
  fields.Number("dest", dest_no1, dest_no2, dest_no3);
  if (kind_of == RecordKind::url_unit || kind_of == RecordKind::url_batch) {
    const bool unit = kind_of == RecordKind::url_unit;
    return fields.Text("message", unit ? url::unit_message : url::batch_message)
        .Plain("url", unit ? url::unit_url : url::batch_url)
        .Plain("reserve_date", url::reserve_date)
        .Plain("reserve_time", url::reserve_time)
        .Number("sender", url::sender_no1, url::sender_no2, url::sender_no3)
        .Text("dest_name", url::dest_name)
        .Int("member_no", url::member_no)
        .text();
  }
  const bool scrambled = record[secret_mark] == '1';
  if (scrambled) {
    fields.Scrambled("message", message);
  } else {
    fields.Text("message", message);
  }
  fields.Plain("reserve_date", reserve_date)
      .Plain("reserve_time", reserve_time)
      .Number("sender", sender_no1, sender_no2, sender_no3);
  if (scrambled) {
    fields.Scrambled("dest_name", dest_name);
  } else {
    fields.Text("dest_name", dest_name);
  }
  fields.Int("member_no", kind_of == RecordKind::batch ? batch_member_no : member_no);
  if (kind_of == RecordKind::held) fields.Plain("seq_count", held_aux_text);
  if (scrambled) fields.Plain("seq_count", secret_aux_text);
  return fields.text();
}

std::string DumpRecord(std::span<const std::uint8_t> record) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr std::size_t kPerLine = 16;
  const records::TextField& password = records::common::password;
  const bool hide = record.size() == records::kGatewayRecordSize;
  std::string out;
  for (std::size_t at = 0; at < record.size(); ++at) {
    if (at % kPerLine == 0) {
      char offset[24];
      std::snprintf(offset, sizeof offset, "%04zx", at);
      out += "  ";
      out += offset;
    }
    out += ' ';
    if (hide && at >= password.offset && at < password.offset + password.width) {
      out += "**";
    } else {
      out += kDigits[record[at] >> 4];
      out += kDigits[record[at] & 15];
    }
    if (at % kPerLine == kPerLine - 1 || at + 1 == record.size()) out += '\n';
  }
  return out;
}

}  // namespace brevio
