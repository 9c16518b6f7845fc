// Settings of the C++ interface aimed at a test gateway on loopback, with short
// time limits, the test environment's log directory and error stream.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brevio/brevio.hpp"
#include "records/byte_order.h"
#include "records/record_layout.h"
#include "test_environment.h"

namespace brevio::testing {

// The account the C++ interface's tests send with.
inline const Account kTestAccount{"kim01", "s3cret", "C01", ""};

inline Settings CppSettings(const TestEnvironment& env, std::uint16_t port,
                            std::FILE* reports = nullptr) {
  Settings settings;
  settings.primary_host = "127.0.0.1";
  settings.secondary_host = "127.0.0.1";
  settings.port = port;
  settings.held_timeout = std::chrono::milliseconds(300);
  settings.direct_timeout = std::chrono::milliseconds(300);
  settings.log_dir = env.log_dir().string() + "/";
  settings.failure_reports = reports;
  return settings;
}

// Every transfer log file of the directory, one after the other: the C++
// interface stamps its lines with the system clock.
inline std::string AllLogs(const TestEnvironment& env) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(env.log_dir())) {
    if (entry.path().extension() != ".LOG") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return text;
}

// The log's lines without their time stamps ("YYYY-MM-DD hh:mm:ss  ").
inline std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    lines.push_back(line.size() >= 21 ? line.substr(21) : line);
    start = end + 2;
  }
  return lines;
}

// The member number a list request carries.
inline std::int32_t MemberOf(const std::vector<std::uint8_t>& request) {
  return records::load_le32(&request[records::common::batch_member_no.offset]);
}

}  // namespace brevio::testing
