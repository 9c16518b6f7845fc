/*
 * Builds JSON text by appending to strings, with no tree in between. Each of JsonObject's value
 * methods first has Key write the separator and the quoted name, then appends to the same text_,
 * so calls chain and members stand in call order. Names and string values both go through
 * JsonString, while Raw appends its value unchanged. Finish adds the closing brace to a copy.
 */
#include "common/json/writer.h"

#include "text/utf8.h"

namespace brevio::json {

std::string JsonString(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  std::size_t clean = 0;  // where the run of bytes that need no escape began
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const std::size_t length = text::Utf8CharAt(text.substr(i));
      if (length > 0) {
        // The loop's own ++i steps over the last byte: a length of 3 at i = 4 goes on at 7.
        i += length - 1;
        continue;
      }
      // Not UTF-8: one replacement character for the byte, so that what is
      // written always is.
      out.append(text, clean, i - clean);
      clean = i + 1;
      out += "\uFFFD";
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F) continue;
    out.append(text, clean, i - clean);
    clean = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
  }
  out.append(text, clean, text.size() - clean);
  out += '"';
  return out;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

void JsonObject::Key(std::string_view key) {
  // text_ starts as "{", so a size of 1 means that no member precedes this one and no comma is
  // due.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view value) {
  Key(key);
  text_ += value;
  return *this;
}

}  // namespace brevio::json
