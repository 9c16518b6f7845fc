// DescribeRecord: a record's fields in words, read through the record layouts.
#include <cstdio>
#include <string>

#include "brevio/brevio.hpp"
#include "records/field.h"
#include "records/gateway_record.h"
#include "records/kind_fields.h"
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
    // Going through unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise be negative, pass the test for control bytes and index kDigits out of range. Such
    // bytes are copied as they are, so multi-byte characters survive, while a newline (0x0A)
    // becomes the four characters \x0a.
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

// Collects name=value pairs, parted by spaces, into one line. The field methods return the object
// so that calls can be chained. The record is held as a span and not copied, so its bytes must
// outlive this object.
class Fields {
 public:
  Fields(std::span<const std::uint8_t> record, Encoding encoding)
      : record_(record), encoding_(encoding) {}

  Fields& Text(std::string_view name, const TextField& field) {
    std::string quoted(1, '"');  // appended: GCC 12 at -O3 misreads "literal" + string
    // Converted first and escaped second, so the check for control bytes runs on the text that is
    // really shown.
    quoted += Visible(cpp::FromCp949(encoding_, records::ReadText(record_, field)));
    quoted += '"';
    Add(name, quoted);
    return *this;
  }
  Fields& Plain(std::string_view name, const TextField& field) {
    Add(name, Visible(records::ReadText(record_, field)));
    return *this;
  }
  // A telephone number: its parts joined by '-'.
  Fields& Number(std::string_view name, std::span<const records::KindField> parts) {
    std::string number;
    for (const records::KindField& part : parts) {
      // Comparing addresses finds the first part without a counter. Parts "010", "1234" and "5678"
      // give 010-1234-5678; an empty part still gets its hyphen.
      if (&part != parts.data()) number += '-';
      number += Visible(records::ReadText(record_, part.at));
    }
    Add(name, number);
    return *this;
  }
  Fields& Scrambled(std::string_view name, const TextField& field) {
    // Only the length of what ReadText returns is shown, not the bytes, since scrambled text says
    // nothing to a reader.
    Add(name, std::string("(scrambled, ")
                  .append(std::to_string(records::ReadText(record_, field).size()))
                  .append(" bytes)"));
    return *this;
  }
  Fields& Hidden(std::string_view name, const TextField& field) {
    // Tells a set password from an empty one without giving away its characters or its length.
    Add(name, records::ReadText(record_, field).empty() ? "\"\"" : "(hidden)");
    return *this;
  }
  Fields& Int(std::string_view name, const IntField& field) {
    Add(name, std::to_string(records::ReadInt(record_, field)));
    return *this;
  }
  Fields& Byte(std::string_view name, std::size_t offset) {
    // The index is not checked, so the offset must lie inside the record.
    const std::uint8_t byte = record_[offset];
    static constexpr char kDigits[] = "0123456789abcdef";
    if (byte == 0) {
      Add(name, "0");
    } else if (byte > 0x20 && byte < 0x7F) {
      // A visible character stands for itself: 0x41 shows as A. A space is left to the hex branch
      // and shows as 0x20, because a bare one would look like the gap between two pairs.
      Add(name, std::string(1, static_cast<char>(byte)));
    } else {
      Add(name, std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15]);
    }
    return *this;
  }
  std::string text() const { return text_; }

 private:
  void Add(std::string_view name, const std::string& value) {
    if (!text_.empty()) text_ += ' ';
    text_ += name;
    text_ += '=';
    text_ += value;
  }

  std::span<const std::uint8_t> record_;
  Encoding encoding_;
  std::string text_;
};

// Every field of the table that the description shows, in the table's order.
std::string Describe(std::span<const std::uint8_t> record, Encoding encoding,
                     std::span<const records::KindField> table) {
  using records::FieldRole;
  Fields fields(record, encoding);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const records::KindField& field = table[i];
    // An entry without words is one that the description leaves out.
    if (field.words.empty()) continue;
    switch (field.role) {
      case FieldRole::text:
        fields.Text(field.words, field.at);
        break;
      case FieldRole::scrambled:
        fields.Scrambled(field.words, field.at);
        break;
      case FieldRole::plain:
        fields.Plain(field.words, field.at);
        break;
      case FieldRole::password:
        fields.Hidden(field.words, field.at);
        break;
      case FieldRole::integer:
        fields.Int(field.words, IntField{field.at.offset});
        break;
      case FieldRole::byte:
        fields.Byte(field.words, field.at.offset);
        break;
      case FieldRole::number: {
        std::size_t end = i + 1;
        // Neighbouring number entries with the same words are the parts of one telephone number,
        // so the run is measured first and then shown as a single pair. Both conditions are
        // needed: two different numbers that follow each other in the table stay apart by their
        // words.
        while (end < table.size() && table[end].role == FieldRole::number &&
               table[end].words == field.words) {
          ++end;
        }
        fields.Number(field.words, table.subspan(i, end - i));
        // The loop's own ++i then lands on the first entry after the run. With parts at 4, 5 and
        // 6, end is 7, i becomes 6 and the next turn looks at 7.
        i = end - 1;
        break;
      }
    }
  }
  return fields.text();
}

}  // namespace

std::string DescribeRecord(std::span<const std::uint8_t> record, Encoding encoding) {
  using records::RecordKind;
  // The size alone tells the two forms apart, and it is checked before a field is read at its
  // offset.
  if (record.size() == records::kShortRecordSize) {
    const bool scrambled = records::ReadInt(record, records::short_form::secret_flag) != 0;
    return std::string(scrambled ? "short form, scrambled: " : "short form: ")
        .append(Describe(record, encoding, records::FieldsOf(RecordKind::short_form, scrambled)));
  }
  // Past this check the record has its full size, so reading its first two bytes for the kind
  // stays in range.
  if (record.size() != records::kGatewayRecordSize) {
    return std::string("(").append(std::to_string(record.size())).append(" bytes: not a record)");
  }
  // An unknown kind is read as "bC".
  const RecordKind kind = records::KindWithCode(record[0], record[1]).value_or(RecordKind::unit);
  return Describe(record, encoding, records::FieldsOf(kind, false));
}

std::string DumpRecord(std::span<const std::uint8_t> record) {
  static constexpr char kDigits[] = "0123456789abcdef";
  constexpr std::size_t kPerLine = 16;
  const records::TextField& password = records::common::password;
  // The mask uses a position that is applied only to a record of the full size; at other sizes all
  // bytes are printed.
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
      // Two characters, like a hex pair, so the columns stay aligned.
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
