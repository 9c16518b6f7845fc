/*
 * Sets up a private PostgreSQL cluster, runs it through initdb and pg_ctl, and queries it with
 * libpq. The constructor does the whole set-up in order and stops at the first step that fails,
 * leaving the reason behind instead of throwing. A reason in why_ with installed_ false means the
 * tests can be skipped, while one in error_ with installed_ true means the server should have
 * worked. Every server program goes through Control, which chooses the user it runs as.
 */
#include "postgres_server.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "child_process.h"

namespace brevio::agent::testing {
namespace {

namespace fs = std::filesystem;

// The newest PostgreSQL's programs: $BREVIO_POSTGRES_BIN, else Debian's place.
fs::path FindBin() {
  // The variable is taken as it stands, without looking for initdb there. A missing Debian
  // directory gives an empty loop, and so an empty path.
  if (const char* bin = std::getenv("BREVIO_POSTGRES_BIN"); bin && *bin) return bin;
  fs::path best;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    const fs::path bin = entry.path() / "bin";
    if (fs::exists(bin / "initdb") && (best.empty() || bin > best)) best = bin;
  }
  return best;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // The port in address is still 0, which asks the kernel to pick a free one, and getsockname
  // reads back its choice. The result is 0 if either call fails.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// As root, the server's programs run as the postgres user.
const passwd* ServerUser() { return geteuid() == 0 ? getpwnam("postgres") : nullptr; }

}  // namespace

PostgresServer::PostgresServer() {
  bin_ = FindBin();
  if (bin_.empty()) {
    why_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
    return;
  }
  if (geteuid() == 0 && ServerUser() == nullptr) {
    why_ = "running as root and there is no postgres user to run the server as";
    return;
  }
  installed_ = true;
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/brevio-pg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  if (const passwd* user = ServerUser()) {
    // mkdtemp gives access to the owner alone, so without this the postgres user could not enter
    // the directory.
    if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      error_ = "cannot give the temporary directory to postgres";
      return;
    }
  }
  // The superuser made here is the one Uri names, and trust lets it connect without a password.
  if (!Control({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-U", "brevio", "-A",
                "trust", "-E", "UTF8", "--locale=C", "--no-sync"})) {
    return;
  }
  port_ = FreePort();
  // pg_ctl waits up to 60 seconds for the server, which is less than the 90 Control allows, so its
  // own failure message comes first. The Unix socket goes into the temporary directory too.
  running_ = Control({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l",
                      (dir_ / "log").string(), "-w", "-t", "60", "-o",
                      "-p " + std::to_string(port_) + " -k " + dir_.string() +
                          " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=60",
                      "start"});
}

PostgresServer::~PostgresServer() {
  if (running_) {
    // The data is about to be deleted, so there is no need to wait for a clean shutdown.
    Control({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-w",
             "stop"});
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

// args[0] is the program's full path. As root it stays in the arguments, after the "--" of
// runuser; otherwise it is taken out, since ChildProcess gets the program separately.
bool PostgresServer::Control(const std::vector<std::string>& args) {
  std::vector<std::string> command = args;
  std::string program = args[0];
  if (ServerUser() != nullptr) {
    command = {"-u", "postgres", "--"};
    command.insert(command.end(), args.begin(), args.end());
    program = "/usr/sbin/runuser";
  } else {
    command.erase(command.begin());
  }
  brevio::testing::ChildProcess child(program, command);
  const int code = child.Wait(std::chrono::seconds(90));
  if (code != 0) {
    error_ = args[0] + " failed (" + std::to_string(code) + "): " + child.err() + child.out();
    return false;
  }
  return true;
}

std::string PostgresServer::Uri(const std::string& db) const {
  return "postgresql://brevio@127.0.0.1:" + std::to_string(port_) + "/" + db;
}

// The lookup decides, not the result of CREATE DATABASE, so a database that already exists counts
// as made. db stands unquoted in the first statement, where PostgreSQL folds it to lower case, but
// is compared exactly in the second: use lower-case names such as outbox1.
bool PostgresServer::CreateDatabase(const std::string& db) {
  Query("postgres", "CREATE DATABASE " + db);
  return Query("postgres", "SELECT 1 FROM pg_database WHERE datname = '" + db + "'") == "1\n";
}

bool PostgresServer::Restart(bool abruptly) {
  // With no -o given, pg_ctl starts the server again with the options of its last start, which
  // keeps the port and so the URIs already handed out.
  running_ = Control({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l",
                      (dir_ / "log").string(), "-m", abruptly ? "immediate" : "fast", "-w", "-t",
                      "60", "restart"});
  return running_;
}

// Each call has a connection of its own, so it works again after a restart. A statement without
// rows gives "", and a failure comes back as text beginning "error: ".
std::string PostgresServer::Query(const std::string& db, const std::string& sql) const {
  PGconn* conn = PQconnectdb(Uri(db).c_str());
  std::string out;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
      for (int row = 0; row < PQntuples(result); ++row) {
        for (int column = 0; column < PQnfields(result); ++column) {
          out += column ? "|" : "";
          // PQgetvalue gives an empty string for a null, so nulls are written out to tell the two
          // apart.
          out += PQgetisnull(result, row, column) ? "NULL" : PQgetvalue(result, row, column);
        }
        out += "\n";
      }
    } else if (PQresultStatus(result) != PGRES_COMMAND_OK) {
      out = std::string("error: ") + PQresultErrorMessage(result);
    }
    PQclear(result);
  } else {
    out = std::string("error: ") + PQerrorMessage(conn);
  }
  // Needed after a failed connection as well, since PQconnectdb still allocates the object.
  PQfinish(conn);
  return out;
}

}  // namespace brevio::agent::testing
