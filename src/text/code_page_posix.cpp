#include <iconv.h>

#include <cerrno>

#include "text/code_page.h"

namespace brevio::text {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One conversion descriptor per thread and direction: an iconv_t keeps shift
// state and must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (usable()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in onto the end of out; returns false at the first byte it cannot
  // convert, with in advanced up to that byte.
  bool Convert(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[512];
    while (!in.empty()) {
      char* source = const_cast<char*>(in.data());
      std::size_t source_left = in.size();
      char* target = buffer;
      std::size_t target_left = sizeof buffer;
      const bool failed =
          iconv(cd_, &source, &source_left, &target, &target_left) == static_cast<std::size_t>(-1);
      const int error = failed ? errno : 0;
      out.append(buffer, static_cast<std::size_t>(target - buffer));
      in.remove_prefix(in.size() - source_left);
      if (failed && error != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string Cp949ToUtf8(std::string_view cp949) {
  thread_local Converter converter("UTF-8", "CP949");
  std::string out;
  out.reserve(cp949.size() * 3 / 2);
  while (!cp949.empty()) {
    if (converter.usable() && converter.Convert(cp949, out)) break;
    // glibc may refuse a pair (0xA2 0xE8) after taking it in whole: then nothing
    // is left to step over.
    if (cp949.empty()) {
      out += kReplacement;
      break;
    }
    // Without the converter only ASCII gets through.
    if (!converter.usable() && static_cast<unsigned char>(cp949[0]) < 0x80) {
      out += cp949[0];
    } else {
      out += kReplacement;
    }
    cp949.remove_prefix(1);
  }
  return out;
}

Cp949Text Utf8ToCp949(std::string_view utf8) {
  thread_local Converter converter("CP949", "UTF-8");
  Cp949Text result;
  std::string_view rest = utf8;
  if (converter.usable()) {
    if (converter.Convert(rest, result.bytes)) {
      result.ok = true;
      return result;
    }
    return Unmappable(utf8, utf8.size() - rest.size());
  }
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    if (static_cast<unsigned char>(utf8[at]) >= 0x80) return Unmappable(utf8, at);
  }
  result.ok = true;
  result.bytes = std::string(utf8);
  return result;
}

}  // namespace brevio::text
