#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <string_view>

namespace brevio::cli {
namespace {

constexpr char kHeading[] = "brevio batch journal 1";
constexpr char kListLine[] = "list ";  // list SIZE HASH (16 hex digits)

// "list 123 00ff...": the list's identity.
std::optional<ListIdentity> ReadListLine(std::string_view line) {
  if (!line.starts_with(kListLine)) return std::nullopt;
  line.remove_prefix(std::string_view(kListLine).size());
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() - space - 1 != 16) return std::nullopt;
  ListIdentity list;
  const auto [size_end, size_failure] =
      std::from_chars(line.data(), line.data() + space, list.size);
  const auto [hash_end, hash_failure] =
      std::from_chars(line.data() + space + 1, line.data() + line.size(), list.hash, 16);
  if (size_failure != std::errc() || size_end != line.data() + space ||
      hash_failure != std::errc() || hash_end != line.data() + line.size()) {
    return std::nullopt;
  }
  return list;
}

#ifdef _WIN32
int OpenFile(const std::string& path, int flags) {
  return _open(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int WriteSome(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
void Durable(int fd) { _commit(fd); }
void CloseFile(int fd) { _close(fd); }
constexpr int kCreate = _O_WRONLY | _O_CREAT | _O_EXCL | _O_APPEND;
constexpr int kAppend = _O_WRONLY | _O_APPEND;
#else
int OpenFile(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_CLOEXEC, 0600);
}
ssize_t WriteSome(int fd, const char* data, std::size_t size) { return write(fd, data, size); }
void Durable(int fd) { fsync(fd); }
void CloseFile(int fd) { close(fd); }
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_APPEND;
constexpr int kAppend = O_WRONLY | O_APPEND;
#endif

// An argument on the command-line line: tabs, line ends and backslashes escaped.
std::string Escaped(const std::string& arg) {
  std::string out;
  for (const char c : arg) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

constexpr std::array<Outcome, 14> kOutcomes = {
    Outcome::accepted,        Outcome::refused,        Outcome::other_status,
    Outcome::bad_destination, Outcome::invalid_text,   Outcome::text_too_long,
    Outcome::bad_setting,     Outcome::lookup_failed,  Outcome::connect_failed,
    Outcome::send_failed,     Outcome::receive_failed, Outcome::socket_library,
    Outcome::list_not_opened, Outcome::not_attempted};

// What a recipient's last outcome means for the next run.
enum class Standing { done, again, in_doubt };

Standing StandingOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::accepted:
    case Outcome::refused:
    case Outcome::other_status:
    case Outcome::bad_destination:
    case Outcome::invalid_text:
    case Outcome::text_too_long:
      return Standing::done;
    case Outcome::send_failed:  // part of the request may have gone
    case Outcome::receive_failed:
      return Standing::in_doubt;
    default:  // nothing reached the gateway
      return Standing::again;
  }
}

}  // namespace

std::unique_ptr<Journal> Journal::Create(const std::string& path,
                                         const std::vector<std::string>& args,
                                         const ListIdentity& list, std::string& error) {
  const int fd = OpenFile(path, kCreate);
  if (fd < 0) {
    error = errno == EEXIST ? "--journal: " + path + " exists (resume with --resume " + path + ")"
                            : "--journal: cannot create " + path;
    return nullptr;
  }
  std::unique_ptr<Journal> journal(new Journal(fd));
  std::string line = kHeading;
  line += '\n';
  for (const std::string& arg : args) line += Escaped(arg) + '\t';
  line.back() = '\n';
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(list.hash));
  line += std::string(kListLine) + std::to_string(list.size) + " " + hash + "\n";
  journal->Append(line);
  journal->Sync();  // the command line is durable before anything is sent
  return journal;
}

std::unique_ptr<Journal> Journal::Continue(const std::string& path, std::string& error) {
  const int fd = OpenFile(path, kAppend);
  if (fd < 0) {
    error = "--resume: cannot write to " + path;
    return nullptr;
  }
  return std::unique_ptr<Journal>(new Journal(fd));
}

Journal::~Journal() {
  Sync();
  CloseFile(fd_);
}

void Journal::Append(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const auto written = WriteSome(fd_, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void Journal::Started(std::size_t index) { Write("S " + std::to_string(index) + "\n"); }

void Journal::Replied(std::size_t index) { Write("R " + std::to_string(index) + "\n"); }

void Journal::Finished(std::size_t index, Outcome outcome) {
  Write("D " + std::to_string(index) + " " + OutcomeName(outcome) + "\n");
}

void Journal::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  Append(line);
  if (++unsynced_ >= kSyncEvery) {
    Durable(fd_);
    unsynced_ = 0;
  }
}

void Journal::Sync() {
  std::lock_guard lock(mutex_);
  Durable(fd_);
  unsynced_ = 0;
}

std::optional<JournalState> ReadJournal(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open()) {
    error = "--resume: cannot read " + path;
    return std::nullopt;
  }
  const std::string heading = std::string(kHeading) + "\n";
  const std::size_t args_end = text.find('\n', heading.size());
  const std::size_t list_end =
      args_end == std::string::npos ? args_end : text.find('\n', args_end + 1);
  const std::optional<ListIdentity> list =
      list_end == std::string::npos
          ? std::nullopt
          : ReadListLine(std::string_view(text).substr(args_end + 1, list_end - args_end - 1));
  if (!text.starts_with(heading) || !list) {
    error = "--resume: " + path + " is not a brevio batch journal";
    return std::nullopt;
  }
  JournalState state;
  state.list = *list;
  const std::string_view args(text.data() + heading.size(), args_end - heading.size());
  for (std::size_t at = 0; at <= args.size();) {
    const std::size_t tab = std::min(args.find('\t', at), args.size());
    state.args.push_back(Unescaped(args.substr(at, tab - at)));
    at = tab + 1;
  }
  // Each recipient's last word: started (no outcome yet) or its outcome. A last
  // line without its line end (the machine stopped mid-write) is left out.
  std::map<std::size_t, std::optional<Outcome>> last;
  for (std::size_t at = list_end + 1; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.size() < 3 || line[1] != ' ' ||
        std::string_view("SRD").find(line[0]) == std::string_view::npos) {
      continue;
    }
    const std::size_t space = std::min(line.find(' ', 2), line.size());
    std::size_t index = 0;
    const auto [number_end, failure] = std::from_chars(line.data() + 2, line.data() + space, index);
    if (failure != std::errc() || number_end != line.data() + space) continue;
    if (line[0] == 'S') {
      last[index] = std::nullopt;
      continue;
    }
    if (line[0] == 'R') {  // a reply came: answered, whatever it said
      last[index] = Outcome::accepted;
      continue;
    }
    const std::string_view name = space < line.size() ? line.substr(space + 1) : "";
    for (const Outcome outcome : kOutcomes) {
      if (name == OutcomeName(outcome)) last[index] = outcome;
    }
  }
  for (const auto& [index, outcome] : last) {
    const Standing standing = outcome ? StandingOf(*outcome) : Standing::in_doubt;
    if (standing == Standing::done) state.done.push_back(index);
    if (standing == Standing::in_doubt) state.in_doubt.push_back(index);
  }
  return state;
}

}  // namespace brevio::cli
