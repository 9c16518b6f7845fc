// Settings: the built-in ones by default, the scramble table from bytes or a file,
// and the environment when the caller asks for it.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "brevio/brevio.hpp"
#include "client_state.h"
#include "records/scramble_table.h"
#include "transport/core_settings.h"

namespace brevio {
namespace {

std::optional<std::uint32_t> WholeNumber(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::error_code Refuse(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return Outcome::bad_setting;
}

}  // namespace

Settings::Settings() {
  const transport::CoreSettings builtin = transport::BuiltinSettings();
  primary_host = builtin.primary_host;
  port = builtin.port;
  held_timeout = std::chrono::milliseconds(builtin.held_timeout_ms);
  direct_timeout = std::chrono::milliseconds(builtin.direct_timeout_ms);
  record_deadline = std::chrono::milliseconds(builtin.record_deadline_ms);
  log_dir = builtin.log_dir;
  scramble_table = records::kScrambleTable;
  // The C++ interface reports failures in its results; a caller who wants the
  // direct exchange's lines as well names a stream.
  failure_reports = nullptr;
}

std::error_code Settings::SetScrambleTable(std::span<const std::uint8_t> bytes) {
  if (!records::IsScrambleTable(bytes)) return Outcome::bad_setting;
  std::copy(bytes.begin(), bytes.end(), scramble_table.begin());
  return {};
}

std::error_code Settings::LoadScrambleTable(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Outcome::bad_setting;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(scramble_table.size() + 1);
  char byte = 0;
  // One byte past the table's size tells a longer file from a table.
  while (bytes.size() <= scramble_table.size() && file.get(byte)) {
    bytes.push_back(static_cast<std::uint8_t>(byte));
  }
  return SetScrambleTable(bytes);
}

namespace {

// A name of digits and dots only is meant as a dotted address: four numbers of 0
// to 255, not "0" or "70000", which the system would read as some address.
bool UsableHost(std::string_view name) {
  if (name.find_first_not_of("0123456789.") != std::string_view::npos) return true;
  std::size_t parts = 0;
  for (std::size_t at = 0; at <= name.size(); ++parts) {
    const std::size_t dot = std::min(name.find('.', at), name.size());
    const std::optional<std::uint32_t> number = WholeNumber(name.substr(at, dot - at));
    if (!number || *number > 255 || dot - at > 3) return false;
    at = dot + 1;
  }
  return parts == 4;
}

}  // namespace

std::error_code ParseGateway(std::string_view text, std::string& host,
                             std::optional<std::uint16_t>& port) {
  const std::size_t colon = text.rfind(':');
  const std::string_view name = text.substr(0, colon);
  if (name.empty() || name.find(':') != std::string_view::npos || !UsableHost(name)) {
    return Outcome::bad_setting;
  }
  if (colon != std::string_view::npos) {
    const std::optional<std::uint32_t> number = WholeNumber(text.substr(colon + 1));
    if (!number || *number < 1 || *number > 65535) return Outcome::bad_setting;
    port = static_cast<std::uint16_t>(*number);
  }
  host = std::string(name);
  return {};
}

std::error_code ApplyEnvironment(Settings& settings, std::string* why) {
  Settings changed = settings;
  if (const char* gateway = std::getenv("BREVIO_GATEWAY")) {
    std::optional<std::uint16_t> port;
    if (ParseGateway(gateway, changed.primary_host, port)) {
      return Refuse(why, std::string("BREVIO_GATEWAY: '") + gateway +
                             "' is not host or host:port (port 1 to 65535)");
    }
    if (port) changed.port = *port;
  }
  if (const char* secondary = std::getenv("BREVIO_SECONDARY_GATEWAY")) {
    std::optional<std::uint16_t> port;
    std::string host;
    if (ParseGateway(secondary, host, port) || port) {
      return Refuse(why, std::string("BREVIO_SECONDARY_GATEWAY: '") + secondary +
                             "' is not a host name (both hosts share one port)");
    }
    changed.secondary_host = std::move(host);
  }
  if (const char* log_dir = std::getenv("BREVIO_LOG_DIR")) {
    if (*log_dir == '\0') {
      changed.log_dir.reset();
    } else {
      changed.log_dir = log_dir;
    }
  }
  if (const char* table = std::getenv("BREVIO_SCRAMBLE_TABLE")) {
    if (changed.LoadScrambleTable(table)) {
      return Refuse(why, std::string("BREVIO_SCRAMBLE_TABLE: '") + table +
                             "' is not a 256-byte permutation that keeps 0x00 to 0x20");
    }
  }
  // BREVIO_IO_TIMEOUT_MS, the held limit's earlier name, is read for one release when the new
  // name is not set.
  const struct {
    const char* name;
    const char* old_name;
    std::chrono::milliseconds* out;
  } limits[] = {{"BREVIO_HELD_TIMEOUT_MS", "BREVIO_IO_TIMEOUT_MS", &changed.held_timeout},
                {"BREVIO_DIRECT_TIMEOUT_MS", nullptr, &changed.direct_timeout},
                {"BREVIO_RECORD_DEADLINE_MS", nullptr, &changed.record_deadline}};
  for (const auto& limit : limits) {
    const char* name = limit.name;
    const char* value = std::getenv(name);
    if (value == nullptr && limit.old_name != nullptr) value = std::getenv(name = limit.old_name);
    if (value != nullptr) {
      const std::optional<std::uint32_t> ms = WholeNumber(value);
      if (!ms || *ms > 0x7FFFFFFF) {
        return Refuse(why, std::string(name) + ": '" + value + "' is not milliseconds");
      }
      *limit.out = std::chrono::milliseconds(*ms);
    }
  }
  settings = std::move(changed);
  return {};
}

}  // namespace brevio
