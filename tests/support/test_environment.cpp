/*
 * Gives each test its own log directory and error file, and builds the records it compares with or
 * replies with. SettingsFor hands the directory, the error stream and the fixed clock to the
 * library; ErrorText and LogText then read back what was written. The environment owns the stream
 * and both paths, so it must outlive any use of its settings.
 */
#include "test_environment.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "records/byte_order.h"

namespace brevio::testing {
namespace fs = std::filesystem;

std::tm FixedClock() {
  std::tm now{};
  now.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 11 is December.
  now.tm_mon = 11;
  now.tm_mday = 22;
  now.tm_hour = 10;
  now.tm_min = 20;
  now.tm_sec = 30;
  return now;
}

TestEnvironment::TestEnvironment() {
  // The counter separates environments within one process, the random number those of processes
  // running at once.
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const std::string name =
      "brevio-test-" + std::to_string(seed()) + "-" + std::to_string(counter.fetch_add(1));
  log_dir_ = fs::temp_directory_path() / name;
  fs::create_directories(log_dir_);
  // A file of this environment's own beside its log directory: tmpfile() in Windows' C
  // run-time makes its files in the drive's root under names that test programs running
  // at once can take from each other, and then returns no file at all.
  errors_path_ = fs::temp_directory_path() / (name + ".errors");
  errors_ = std::fopen(errors_path_.string().c_str(), "w+b");
  if (errors_ == nullptr) throw std::runtime_error("cannot create " + errors_path_.string());
  log_dir_text_ = log_dir_.string();
  log_dir_text_ += static_cast<char>(fs::path::preferred_separator);
}

TestEnvironment::~TestEnvironment() {
  // The error_code overloads keep a failed removal from throwing out of the destructor. The stream
  // is closed before its file is removed, since Windows does not delete a file held open this way.
  std::error_code ignored;
  fs::remove_all(log_dir_, ignored);
  if (errors_) std::fclose(errors_);
  fs::remove(errors_path_, ignored);
}

transport::CoreSettings TestEnvironment::SettingsFor(std::uint16_t port, const char* primary,
                                                     const char* secondary) const {
  transport::CoreSettings settings;
  settings.primary_host = primary;
  settings.secondary_host = secondary;
  settings.port = port;
  settings.log_dir = log_dir_text_.c_str();
  settings.held_timeout_ms = 300;
  settings.direct_timeout_ms = 300;
  settings.record_deadline_ms = 3000;
  settings.sockets = &transport::SystemSockets();
  settings.failure_reports = errors_;
  settings.local_time = &FixedClock;
  return settings;
}

std::string TestEnvironment::ErrorText() const {
  std::fflush(errors_);
  std::rewind(errors_);
  std::string text;
  char buffer[512];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, errors_)) > 0) text.append(buffer, count);
  // Back to the end, so that later reports follow the earlier ones. C also requires a
  // repositioning between reading and writing on one stream.
  std::fseek(errors_, 0, SEEK_END);
  return text;
}

bool TestEnvironment::LogExists() const { return fs::exists(log_dir_ / kLogFileName); }

std::string TestEnvironment::LogText() const {
  std::ifstream file(log_dir_ / kLogFileName, std::ios::binary);
  std::ostringstream text;
  // If the file did not open, nothing is inserted and the text stays empty.
  text << file.rdbuf();
  return text.str();
}

// Writes no terminator; the zeros from the constructor stand after the text. Offset plus length
// must not exceed the record's size.
ExpectedRecord& ExpectedRecord::Text(std::size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

ExpectedRecord& ExpectedRecord::Byte(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

ExpectedRecord& ExpectedRecord::Le32(std::size_t offset, std::int32_t value) {
  // Checks the last of the four bytes, then steps back to the first: in a 200-byte record offset
  // 196 fits, while 197 throws std::out_of_range.
  records::store_le32(&bytes_.at(offset + 3) - 3, value);
  return *this;
}

Responder StatusReply(std::uint8_t status, std::int32_t value1, std::int32_t value2) {
  // Captures by value, because the responder runs long after this call has returned. A request of
  // neither size is echoed unchanged, and a 200-byte one ignores both values.
  return [=](const Bytes& request) {
    Bytes reply = request;
    if (reply.size() == 328) {
      reply[94] = status;
      records::store_le32(&reply[304], value1);
      records::store_le32(&reply[308], value2);
    } else if (reply.size() == 200) {
      reply[15] = status;
    }
    return reply;
  };
}

Bytes ClosingRecord(std::int32_t value1, std::int32_t value2) {
  Bytes record(328, 0);
  records::store_le32(&record[304], value1);
  records::store_le32(&record[308], value2);
  return record;
}

std::string Hex(const Bytes& bytes) {
  std::ostringstream out;
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Starts a line every 16 bytes with the decimal offset, so 18 bytes give lines beginning "0:"
    // and "16:".
    if (i % 16 == 0) out << (i ? "\n" : "") << i << ":";
    out << ' ' << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
  }
  return out.str();
}

}  // namespace brevio::testing
