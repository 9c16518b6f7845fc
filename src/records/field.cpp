#include "records/field.h"

#include <algorithm>
#include <cstring>

#include "records/code_page_949.h"

namespace brevio::records {

std::size_t Cp949Cut(std::string_view value, std::size_t capacity) {
  if (value.size() <= capacity) return value.size();
  std::size_t at = 0;
  while (at < capacity) {
    const auto byte = static_cast<unsigned char>(value[at]);
    const std::size_t step = IsCp949Lead(byte) ? 2 : 1;
    if (at + step > capacity) break;  // the pair's trail byte would fall outside
    at += step;
  }
  return at;
}

void WriteText(std::span<std::uint8_t> record, const TextField& field, std::string_view value) {
  WriteBytes(record, field, value.substr(0, Cp949Cut(value, field.capacity)));
}

void WriteBytes(std::span<std::uint8_t> record, const TextField& field, std::string_view value) {
  const std::size_t length = std::min(value.size(), field.capacity);
  if (length > 0) std::memcpy(record.data() + field.offset, value.data(), length);
}

std::string_view ReadText(std::span<const std::uint8_t> record, const TextField& field) {
  const auto* begin = reinterpret_cast<const char*>(record.data() + field.offset);
  const auto* end = static_cast<const char*>(std::memchr(begin, 0, field.width));
  return std::string_view(begin, end ? static_cast<std::size_t>(end - begin) : field.width);
}

}  // namespace brevio::records
