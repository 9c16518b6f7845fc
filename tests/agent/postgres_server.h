// A PostgreSQL server of the test's own: a new cluster made with initdb in a
// temporary directory, serving on a free loopback port, stopped and removed at
// the end. PostgreSQL refuses to run as root, so as root the cluster belongs to
// the postgres system user and its programs run as that user.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brevio::agent::testing {

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Whether PostgreSQL is installed here at all; when it is not, why_missing().
  bool installed() const { return installed_; }
  bool running() const { return running_; }
  const std::string& why_missing() const { return why_; }
  const std::string& error() const { return error_; }

  // A libpq URI of database db (made by CreateDatabase, or "postgres").
  std::string Uri(const std::string& db = "postgres") const;
  bool CreateDatabase(const std::string& db);
  // Stops the server (fast shutdown: sessions are cut; or, abruptly, as a crash
  // does, so that it recovers from its log) and starts it again on the same port.
  bool Restart(bool abruptly = false);
  // Runs SQL; each row's columns joined with '|', one row a line.
  std::string Query(const std::string& db, const std::string& sql) const;

 private:
  bool Control(const std::vector<std::string>& args);

  bool installed_ = false;
  bool running_ = false;
  std::string why_;
  std::string error_;
  std::filesystem::path bin_;
  std::filesystem::path dir_;
  int port_ = 0;
};

// The test program's one server (postgres_test_server.cpp): made before its first test,
// stopped after its last.
PostgresServer& TestServer();

}  // namespace brevio::agent::testing
