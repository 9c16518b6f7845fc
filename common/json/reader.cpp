/*
 * Parses a whole JSON text into a tree of JsonValue by recursive descent. ParseJson gives the text
 * to a Reader, whose one position moves forward as each routine consumes its part; Value chooses
 * the routine by the next byte, and objects and arrays call it again one level deeper. A routine
 * that fails returns false, and its callers pass that straight up. The first message is kept with
 * the position where reading stopped, and the partly built tree is dropped.
 */
#include "common/json/reader.h"

#include <cstdlib>

#include "text/utf8.h"

namespace brevio::json {
namespace {

// Bounds the recursion, and so the stack that nested input can use. The outermost value has depth
// 0, so 17 arrays inside one another pass if the innermost is empty, while a value within it
// fails.
constexpr int kMaxDepth = 16;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Document(JsonValue& value) {
    // Checked by name, as its first byte would otherwise be reported only as "not a value".
    if (text_.starts_with("\xEF\xBB\xBF")) return Fail("a byte order mark");
    if (!Value(value, 0)) return false;
    Blanks();
    // One text holds one value: "1 2" fails here at byte 2.
    if (at_ != text_.size()) return Fail("unexpected text after the value");
    return true;
  }
  // The offset counts from 0 and may lie just past the offending byte, because characters are
  // consumed before they are judged.
  std::string error() const { return error_ + " at byte " + std::to_string(at_); }

 private:
  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Skips blanks even when c is not there, and sets no error, so callers can use it to try for an
  // optional character.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return Fail("unknown word");
    at_ += word.size();
    return true;
  }

  // Expects a freshly made value: false and null rely on its initial fields and do not reset them.
  bool Value(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    Blanks();
    if (at_ >= text_.size()) return Fail("a value is missing");
    switch (text_[at_]) {
      case '{':
        return Object(value, depth);
      case '[':
        return Array(value, depth);
      case '"':
        value.type = JsonValue::Type::string;
        return String(value.string);
      case 't':
        value.type = JsonValue::Type::boolean;
        value.boolean = true;
        return Word("true");
      case 'f':
        value.type = JsonValue::Type::boolean;
        return Word("false");
      case 'n':
        return Word("null");
      default:
        // Whatever starts no other kind of value ends here too, and Number refuses it.
        return Number(value);
    }
  }

  // Entered with the position on the brace. Repeated names are all kept, in order. A comma must be
  // followed by another member, so {"a":1,} fails for want of a name.
  bool Object(JsonValue& value, int depth) {
    value.type = JsonValue::Type::object;
    ++at_;
    if (Take('}')) return true;
    do {
      JsonMember member;
      Blanks();
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("a member name is missing");
      if (!String(member.name)) return false;
      if (!Take(':')) return Fail("':' is missing");
      if (!Value(member.value, depth + 1)) return false;
      value.members.push_back(std::move(member));
    } while (Take(','));
    return Take('}') || Fail("'}' is missing");
  }

  bool Array(JsonValue& value, int depth) {
    value.type = JsonValue::Type::array;
    ++at_;
    if (Take(']')) return true;
    do {
      // Built in place and filled through back(); the vector grows again only after that item is
      // complete.
      value.items.emplace_back();
      if (!Value(value.items.back(), depth + 1)) return false;
    } while (Take(','));
    return Take(']') || Fail("']' is missing");
  }

  bool Number(JsonValue& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [this] {
      const std::size_t first = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > first;
    };
    const std::size_t whole = at_;
    if (!digits()) return Fail("not a value");
    // Looks past the sign, so "0", "-0" and "0.5" pass while "01" and "-01" fail.
    if (text_[whole] == '0' && at_ - whole > 1) return Fail("a number with a leading zero");
    // The comma expression steps over the point before it demands a digit, so "1." is refused.
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return Fail("bad number");
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return Fail("bad number");
    }
    value.type = JsonValue::Type::number;
    // Copied because strtod needs a terminating null, which a view into the text does not have.
    value.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  bool Hex4(unsigned& code) {
    if (at_ + 4 > text_.size()) return Fail("bad \\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return Fail("bad \\u escape");
      }
    }
    return true;
  }

  // Writes a code point as one to four bytes; U+20AC becomes E2 82 AC. Surrogates have been
  // refused or combined by String before this.
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Must be entered on the opening quote, which both callers have checked.
  bool String(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
      if (static_cast<unsigned char>(c) >= 0x80) {
        // The lead byte is already consumed, hence the - 1 here and the length - 1 below: a
        // three-byte character moves the position two further.
        const std::size_t length = text::Utf8CharAt(text_.substr(at_ - 1));
        if (length == 0) return Fail("not UTF-8");
        out += text_.substr(at_ - 1, length);
        at_ += length - 1;
        continue;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unfinished string.
      if (at_ >= text_.size()) break;
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          out += escaped;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            const bool escape = text_.substr(at_, 2) == "\\u";
            if (escape) at_ += 2;
            if (!escape || !Hex4(low) || low < 0xDC00 || low >= 0xE000) {
              return Fail("a lone surrogate");
            }
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return Fail("a lone surrogate");
          }
          Utf8(code, out);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("the string does not end");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

// Returns the first of repeated names, or nullptr when there is none. The pointer leads into this
// value's members.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// The error is written only on failure; on success it keeps what the caller had in it.
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error) {
  Reader reader(text);
  JsonValue value;
  if (!reader.Document(value)) {
    error = reader.error();
    return std::nullopt;
  }
  return value;
}

}  // namespace brevio::json
