/*
 * Runs the gateway as a child process and reads back what it and the agent leave behind. The
 * constructor waits for the console line that carries the chosen port, so a test can use the
 * address at once. Stop ends the process before it parses the record file, which is then complete.
 * SqliteQuery returns rows as text, and IdsByState groups such text by state.
 */
#include "agent_harness.h"

#include <signal.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace brevio::agent::testing {

Gateway::Gateway(const std::filesystem::path& record, std::vector<std::string> extra)
    : record_(record) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--record", record.string(),
                                   "--no-raw"};
  args.insert(args.end(), extra.begin(), extra.end());
  process_ = std::make_unique<ChildProcess>(kGatewayExe, args);
  const std::optional<std::string> line = process_->ReadLine();
  if (!line || !line->starts_with("listening on 127.0.0.1:")) {
    ADD_FAILURE() << "the gateway did not start: " << process_->err();
    return;
  }
  address_ = line->substr(std::string("listening on ").size());
}

Gateway::~Gateway() {
  // Stop clears process_, so a test that has already called it does not stop the gateway twice.
  if (process_) Stop();
}

std::multiset<std::int64_t> Gateway::Stop() {
  process_->Signal(SIGTERM);
  EXPECT_EQ(process_->Wait(std::chrono::seconds(10)), 0) << process_->err();
  process_.reset();
  std::multiset<std::int64_t> members;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("\"member_no\":");
    // 12 is the length of "member_no": with its quotes and colon, so the number starts right
    // behind it.
    if (at != std::string::npos) members.insert(std::stoll(line.substr(at + 12)));
  }
  return members;
}

std::vector<std::string> AgentEnvironment() {
  return {
      "BREVIO_USER=kim01",         "BREVIO_PASSWORD=s3cret", "BREVIO_USER_CODE=", "BREVIO_GATEWAY=",
      "BREVIO_SECONDARY_GATEWAY=", "BREVIO_LOG_DIR=",        "BREVIO_STORE="};
}

std::string SqliteQuery(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  // The agent may hold a lock on the same file, so wait up to ten seconds for it.
  sqlite3_busy_timeout(handle, 10000);
  std::string out;
  char* message = nullptr;
  sqlite3_exec(
      handle, sql.c_str(),
      [](void* text, int columns, char** values, char**) {
        auto& into = *static_cast<std::string*>(text);
        for (int i = 0; i < columns; ++i) {
          into += (i ? "|" : "");
          into += values[i] ? values[i] : "NULL";
        }
        into += "\n";
        return 0;
      },
      &out, &message);
  if (message) {
    ADD_FAILURE() << sql << ": " << message;
    sqlite3_free(message);
  }
  sqlite3_close(handle);
  return out;
}

std::map<std::string, std::set<std::int64_t>> IdsByState(const std::string& rows) {
  std::map<std::string, std::set<std::int64_t>> ids;
  std::istringstream in(rows);
  for (std::string line; std::getline(in, line);) {
    // Expects "id|state": "5|accepted" puts 5 under accepted.
    const std::size_t bar = line.find('|');
    ids[line.substr(bar + 1)].insert(std::stoll(line.substr(0, bar)));
  }
  return ids;
}

}  // namespace brevio::agent::testing
