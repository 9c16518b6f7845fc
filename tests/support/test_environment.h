// What a test aims the library at: a temporary log directory, an error stream it
// can read back, a fixed clock, and the address of its test gateway.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "records/gateway_record.h"
#include "scripted_gateway.h"
#include "transport/core_settings.h"

namespace brevio::testing {

// 2026-12-22 10:20:30, local time; the log file is 20261222.LOG.
std::tm FixedClock();
inline constexpr char kLogFileName[] = "20261222.LOG";
inline constexpr char kLogStamp[] = "2026-12-22 10:20:30  ";

class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  // Settings aimed at host:port on both gateway hosts, with short time limits.
  transport::CoreSettings SettingsFor(std::uint16_t port, const char* primary = "127.0.0.1",
                                      const char* secondary = "127.0.0.1") const;
  transport::CoreSettings SettingsFor(const ScriptedGateway& gateway) const {
    return SettingsFor(gateway.port(), gateway.host().c_str(), gateway.host().c_str());
  }

  // Everything written to the error stream so far.
  std::string ErrorText() const;
  // The day's log file, or "" when there is none.
  std::string LogText() const;
  bool LogExists() const;
  const std::filesystem::path& log_dir() const { return log_dir_; }

 private:
  std::filesystem::path log_dir_;
  std::string log_dir_text_;
  std::filesystem::path errors_path_;
  std::FILE* errors_ = nullptr;
};

// The bytes of a text, for comparing with records.
inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A record written by hand from the layout tables: zeros, then bytes at offsets.
class ExpectedRecord {
 public:
  explicit ExpectedRecord(std::size_t size) : bytes_(size, 0) {}
  ExpectedRecord& Text(std::size_t offset, const std::string& text);
  ExpectedRecord& Byte(std::size_t offset, std::uint8_t value);
  ExpectedRecord& Le32(std::size_t offset, std::int32_t value);
  const Bytes& bytes() const { return bytes_; }
  operator const Bytes&() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A reply made of the request with the status byte at status_offset replaced and,
// in 328-byte records, the two reply values at 304 and 308 set. The test gateway's
// offsets and sizes are written out by hand, as the expected bytes are, so that a
// wrong one in the library still shows.
Responder StatusReply(std::uint8_t status, std::int32_t value1 = 0, std::int32_t value2 = 0);

// A 328-byte closing record carrying two values.
Bytes ClosingRecord(std::int32_t value1, std::int32_t value2);

// Hex dump with offsets, so that a failing byte comparison shows where.
std::string Hex(const Bytes& bytes);

}  // namespace brevio::testing
