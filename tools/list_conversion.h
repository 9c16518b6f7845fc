// A list file written in UTF-8, turned into the code page 949 list the library
// reads: a temporary copy that is removed when this object goes, on every path.
#pragma once

#include <optional>
#include <string>

namespace brevio::cli {

class ConvertedList {
 public:
  // Reads the UTF-8 list at source (a leading byte order mark is dropped) and writes
  // its code page 949 copy; nothing, with the reason in error, when a character has
  // no code page 949 form or the copy cannot be written (no copy is left then).
  static std::optional<ConvertedList> Convert(const std::string& source, std::string& error);

  ConvertedList(ConvertedList&& other) noexcept;
  ConvertedList& operator=(ConvertedList&&) = delete;
  ConvertedList(const ConvertedList&) = delete;
  ~ConvertedList();

  const std::string& path() const { return path_; }

 private:
  explicit ConvertedList(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace brevio::cli
