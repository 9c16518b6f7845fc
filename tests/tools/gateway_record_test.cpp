// The --record line of a request is written once its reply has gone out, and says
// whether it went out whole, in part or not at all: a client that resets, or a
// gateway stopped while replies wait, leaves lines that say "not_sent".
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/server_socket.h"
#include "emulator_fixture.h"
#include "journal.h"
#include "observer_list.h"
#include "records/message_records.h"
#include "records/short_record.h"

namespace brevio {
namespace {

using gateway::Bytes;
using std::chrono::milliseconds;

// The emulator in-process with a journal whose record goes to a temporary file.
class RecordedEmulator {
 public:
  RecordedEmulator(gateway::WireFaults faults, const char* rule) {
    observers_.Add(journal_);
    observers_.Add(collector_);
    gateway::EmulatorOptions options = testing::LoopbackOptions();
    options.faults = faults;
    if (rule != nullptr) {
      std::string error;
      std::optional<gateway::Rule> parsed = gateway::ParseRule(rule, error);
      EXPECT_TRUE(parsed) << error;
      if (parsed) options.rules.Add(std::move(*parsed));
    }
    emulator_ = std::make_unique<gateway::Emulator>(std::move(options), observers_);
    std::string error;
    EXPECT_TRUE(emulator_->Start(error)) << error;
  }
  ~RecordedEmulator() {
    Stop();
    std::fclose(file_);
  }

  std::uint16_t port() const { return emulator_->listening().at(0).port; }
  const testing::CollectingObserver& collector() const { return collector_; }
  void Stop() {
    emulator_->Stop();
    journal_.Finish();
  }
  // The record file's lines: call after Stop.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::rewind(file_);
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    EXPECT_EQ(line, "") << "a line without its end";
    return lines;
  }

 private:
  std::FILE* file_ = std::tmpfile();
  gateway::Journal journal_{file_, nullptr};
  testing::CollectingObserver collector_;
  gateway::ObserverList observers_;
  std::unique_ptr<gateway::Emulator> emulator_;
};

// Ends the connection with a reset instead of an orderly close.
void Reset(net::ServerSocket socket) {
  const std::intptr_t handle = socket.Release();
  const linger abort_close{1, 0};
#ifdef _WIN32
  const auto native = static_cast<SOCKET>(handle);
  setsockopt(native, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_close),
             sizeof abort_close);
  closesocket(native);
#else
  const auto native = static_cast<int>(handle);
  setsockopt(native, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  close(native);
#endif
}

// size bytes, fewer when the gateway closed first or nothing came within a second.
std::size_t ReadUpTo(const net::ServerSocket& socket, std::size_t size) {
  Bytes bytes(size);
  std::size_t got = 0;
  while (got < size && socket.WaitReadable(std::chrono::seconds(1))) {
    const long count = socket.Read(bytes.data() + got, size - got);
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

Bytes BytesOf(std::span<const std::uint8_t> record) { return Bytes(record.begin(), record.end()); }

// A held sequence of count messages: the full form and count - 1 short forms.
Bytes HeldSequence(int count) {
  Bytes all = BytesOf(records::BuildHeldRecord(testing::KoreanMessage(), count));
  for (int no = 2; no <= count; ++no) {
    const Bytes short_form = BytesOf(records::BuildShortRecord(testing::KoreanMessage()));
    all.insert(all.end(), short_form.begin(), short_form.end());
  }
  return all;
}

// What the test does once the gateway has the records.
enum class Then {
  read_all,          // reads every reply
  read_first_piece,  // reads the first piece of the first reply, then stops the gateway
  stop,              // stops the gateway while the replies wait
  reset,             // resets the connection while the replies wait
};

// What the line of a request ends with, after JsonLine's members: "reply", and
// for a message "closing_record".
struct Said {
  const char* reply;
  const char* closing;  // nullptr: the line has no "closing_record"
};

std::string Tail(const Said& said) {
  std::string tail = std::string(R"(,"reply":)") + said.reply;
  if (said.closing != nullptr) tail += std::string(R"(,"closing_record":)") + said.closing;
  return tail + "}";
}

TEST(GatewayRecord, EachLineSaysHowMuchOfItsReplyWentOut) {
  const milliseconds long_wait(10000);
  const struct {
    const char* name;
    gateway::WireFaults faults;
    const char* rule;
    Bytes requests;
    std::size_t replies;  // the bytes of every reply and closing record
    Then then;
    std::vector<Said> said;
  } cases[] = {
      {"whole replies of a held sequence",
       {},
       nullptr,
       HeldSequence(2),
       328 + 200 + 328,
       Then::read_all,
       {{R"("sent")", "null"}, {R"("sent")", R"("sent")"}}},
      {"a one-shot reply",
       {},
       nullptr,
       BytesOf(records::BuildUnitRecord(testing::KoreanMessage())),
       328,
       Then::read_all,
       {{R"("sent")", "null"}}},
      {"silence: nothing to send",
       {},
       "kind:UC=silence",
       HeldSequence(1),
       0,
       Then::read_all,
       {{"null", "null"}}},
      {"stopped while the replies wait out the delay",
       {long_wait, milliseconds(0), 1, milliseconds(0)},
       nullptr,
       HeldSequence(2),
       0,
       Then::stop,
       {{R"("not_sent")", "null"}, {R"("not_sent")", R"("not_sent")"}}},
      {"stopped while a one-shot reply waits out the delay",
       {long_wait, milliseconds(0), 1, milliseconds(0)},
       nullptr,
       BytesOf(records::BuildUnitRecord(testing::KoreanMessage())),
       0,
       Then::stop,
       {{R"("not_sent")", "null"}}},
      {"stopped between the pieces of a reply",
       {milliseconds(0), milliseconds(0), 2, long_wait},
       nullptr,
       HeldSequence(1),
       0,
       Then::read_first_piece,
       {{R"("partial")", R"("not_sent")"}}},
      {"the client resets while the replies wait",
       {long_wait, milliseconds(0), 1, milliseconds(0)},
       nullptr,
       HeldSequence(2),
       0,
       Then::reset,
       {{R"("not_sent")", "null"}, {R"("not_sent")", R"("not_sent")"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Under Wine neither a shutdown nor the client's reset wakes a connection
    // thread waiting on its socket: there these cases would wait out the delay.
    if (c.then != Then::read_all) continue;
#endif
    RecordedEmulator gateway(c.faults, c.rule);
    net::ServerSocket client = net::ServerSocket::ConnectTo("127.0.0.1", gateway.port());
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(client.WriteAll(c.requests.data(), c.requests.size()));
    switch (c.then) {
      case Then::read_all:
        EXPECT_EQ(ReadUpTo(client, c.replies), c.replies);
        gateway.collector().WaitForAnswered(c.said.size());
        client.Close();  // the connection ends by itself
        break;
      case Then::read_first_piece:
        EXPECT_EQ(ReadUpTo(client, 164), 164u);
        break;
      case Then::stop:
        gateway.collector().WaitForHandled(c.said.size());
        break;
      case Then::reset:
        gateway.collector().WaitForHandled(c.said.size());
        Reset(std::move(client));
        gateway.collector().WaitForAnswered(c.said.size());
        break;
    }
    gateway.Stop();
    const std::vector<gateway::HandledRequest> answered = gateway.collector().answered();
    const std::vector<std::string> lines = gateway.Lines();
    ASSERT_EQ(lines.size(), c.said.size());
    ASSERT_EQ(answered.size(), c.said.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string expected = gateway::JsonLine(answered[i]);
      expected.pop_back();  // its closing brace
      EXPECT_EQ(lines[i], expected + Tail(c.said[i])) << "line " << i + 1;
    }
  }
}

// The record lines of a journal that is told of requests answered in this order.
std::string LinesOfAnswers(const std::vector<std::uint64_t>& numbers, std::size_t most_waiting) {
  std::FILE* file = std::tmpfile();
  {
    gateway::Journal journal(file, nullptr, false, most_waiting);
    for (const std::uint64_t number : numbers) {
      gateway::HandledRequest handled;
      handled.time = testing::FixedUtc();
      handled.number = number;
      handled.connection = number;
      handled.listener = "127.0.0.1:8080";
      handled.request.kind = gateway::RequestKind::cash;
      handled.reply_delivery = gateway::Delivery::sent;
      journal.Answered(handled);
    }
  }
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// The numbers of the requests in record lines, in their order.
std::vector<std::uint64_t> NumbersIn(const std::string& lines) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t at = lines.find(R"("request":)"); at != std::string::npos;
       at = lines.find(R"("request":)", at + 1)) {
    numbers.push_back(std::stoull(lines.substr(at + 10)));
  }
  return numbers;
}

// Lines follow the request numbers, whatever order the replies went out in.
TEST(GatewayRecord, LinesFollowTheRequestNumbers) {
  const std::string text = LinesOfAnswers({2, 3, 1, 5, 4}, gateway::Journal::kMostWaitingLines);
  std::string expected;
  for (int n = 1; n <= 5; ++n) {
    const std::string no = std::to_string(n);
    expected += std::string(R"({"time":")") + testing::kFixedUtcText + R"(","request":)" + no +
                R"(,"connection":)" + no +
                R"(,"listener":"127.0.0.1:8080","kind":"JC","account":"","user_code":"",)"
                R"("query":0,"outcome":"O","reason":"accepted","value1":null,"value2":null,)"
                R"("reply":"sent"})"
                "\n";
  }
  EXPECT_EQ(text, expected);
}

// A request whose reply never goes out holds back only so many lines: past them
// the rest go out in order without it, and its own line comes when it does.
TEST(GatewayRecord, AnUnansweredRequestHoldsBackOnlySoManyLines) {
  EXPECT_EQ(NumbersIn(LinesOfAnswers({2, 3, 4, 5, 1, 6}, 2)),
            (std::vector<std::uint64_t>{2, 3, 4, 5, 1, 6}));
  EXPECT_EQ(NumbersIn(LinesOfAnswers({2, 3, 1, 4}, 3)), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(NumbersIn(LinesOfAnswers({3, 4, 5, 2, 6, 1}, 2)),
            (std::vector<std::uint64_t>{3, 4, 5, 2, 6, 1}));
}

}  // namespace
}  // namespace brevio
