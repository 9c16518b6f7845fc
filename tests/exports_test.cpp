// The exports as an application calls them: the test build of the shared library,
// whose built-in settings aim at a gateway on this machine's test port.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>

#include "brevio.h"
#include "exports/export_boundary.h"
#include "records/scramble_table.h"
#include "test_environment.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::Read;
using testing::Reply;
using testing::ScriptedGateway;
using testing::StatusReply;

// The library has this port built in, so the gateways here must take it and cannot use a free one.
// Two of these tests therefore cannot run side by side.
constexpr std::uint16_t kPort = BREVIO_TEST_GATEWAY_PORT;

TEST(Exports, NullTextsReadAsEmptyAndNullOutputsAreNotWritten) {
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O', 3, 4))}}, "127.0.0.1", kPort);
  std::int32_t connection = -1;
  ASSERT_EQ(SMSConnect(&connection), 0);
  ASSERT_GE(connection, 0);
  EXPECT_EQ(
      SMSSend(connection, 5, 1, 9, nullptr, nullptr, nullptr, nullptr, "010", nullptr, nullptr,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      1);
  EXPECT_EQ(SMSClose(connection), 0);
  // The requests are read only once the gateway has finished with the connection; before that the
  // list could still be incomplete.
  gateway.WaitForFinished(1);
  // Traces the arguments into the record: "010" lands at 95, 9 at 296 as the bytes 09 00 00 00,
  // and 5 at 312 as the text "5". The null texts add nothing, so a stray byte from one of them
  // fails the comparison.
  testing::ExpectedRecord expected(328);
  expected.Text(0, "UC").Byte(94, 'R').Text(95, "010").Le32(296, 9).Text(312, "5");
  EXPECT_EQ(gateway.requests(), std::vector<Bytes>{expected.bytes()});
}

// The limits and sizes brevio.h publishes, written out by hand.
TEST(Exports, PublishedLimits) {
  const struct {
    const char* name;
    int value, expected;
  } limits[] = {
      {"user_id", BREVIO_USER_ID_MAX, 19},
      {"user_id field", BREVIO_USER_ID_FIELD_MAX, 30},
      {"password", BREVIO_PASSWORD_MAX, 16},
      {"user_code", BREVIO_USER_CODE_MAX, 12},
      {"user_extra", BREVIO_USER_EXTRA_MAX, 16},
      {"number part", BREVIO_NUMBER_PART_MAX, 4},
      {"dest_name", BREVIO_DEST_NAME_MAX, 32},
      {"short-form dest_name", BREVIO_SHORT_DEST_NAME_MAX, 17},
      {"message", BREVIO_MESSAGE_MAX, 119},
      {"scrambled message", BREVIO_SECRET_MESSAGE_MAX, 80},
      {"reserve_date", BREVIO_RESERVE_DATE_MAX, 9},
      {"reserve_time", BREVIO_RESERVE_TIME_MAX, 7},
      {"scrambled short-form reserve_date", BREVIO_SECRET_SHORT_RESERVE_DATE_MAX, 8},
      {"scrambled short-form reserve_time", BREVIO_SECRET_SHORT_RESERVE_TIME_MAX, 6},
      {"SMSSendSecret seq_count digits", BREVIO_SECRET_SEQ_COUNT_DIGITS, 5},
      {"list_path", BREVIO_LIST_PATH_MAX, 255},
      {"URL dest_name", BREVIO_URL_DEST_NAME_MAX, 31},
      {"URL message", BREVIO_URL_MESSAGE_MAX, 80},
      {"URL list message", BREVIO_URL_LIST_MESSAGE_MAX, 79},
      {"url", BREVIO_URL_MAX, 59},
      {"list url", BREVIO_URL_LIST_URL_MAX, 61},
      {"UserLogin password_out", BREVIO_LOGIN_TEXT_SIZE, 17},
      {"UserLogin no1_out..no3_out", BREVIO_LOGIN_NUMBER_SIZE, 5},
  };
  for (const auto& limit : limits) EXPECT_EQ(limit.value, limit.expected) << limit.name;
  // Each pair of names must stay equal, and one name of each pair is pinned to its number, which
  // pins both.
  EXPECT_EQ(BREVIO_REFUSED_DIRECT, BREVIO_DIRECT_REFUSED);
  EXPECT_EQ(BREVIO_DIRECT_REFUSED, 88);
  EXPECT_EQ(BREVIO_STARTUP_FAILED_DIRECT, BREVIO_DIRECT_STARTUP_FAILED);
  EXPECT_EQ(BREVIO_DIRECT_STARTUP_FAILED, -9);
}

// A call that throws returns its family's code, as brevio.h tables them.
TEST(Exports, EachFamilyHasOneFallback) {
  const struct {
    ExportFamily family;
    ResultCode expected;
  } cases[] = {
      {ExportFamily::connect, -99}, {ExportFamily::unit, -99},  {ExportFamily::close, 0},
      {ExportFamily::held, 22},     {ExportFamily::direct, -9}, {ExportFamily::list, -9},
      {ExportFamily::account, -9},
  };
  for (const auto& c : cases) {
    // The lambda needs its written return type: its body only throws, so the deduced type would be
    // void.
    EXPECT_EQ(exports::Guarded(c.family, []() -> ResultCode { throw std::bad_alloc(); }),
              c.expected);
    // A call that does not throw must keep its own result; 1 is no family's fallback, so a mix-up
    // would show.
    EXPECT_EQ(exports::Guarded(c.family, [] { return ResultCode{1}; }), 1);
  }
}

// The caller's buffers have the sizes brevio.h gives and not a byte more.
TEST(Exports, UserLoginStaysInsideTheCallersBuffers) {
  // Two char arrays have no padding between them, so the guard starts right behind the text: text
  // takes bytes 0 to 16, guard 17 to 24.
  struct Guarded {
    char text[BREVIO_LOGIN_TEXT_SIZE];
    char guard[8];
  };
  const auto login_reply = [](std::uint8_t status) {
    // Captures by value because the returned lambda runs after login_reply has returned and its
    // status parameter is gone.
    return [=](const Bytes& request) {
      Bytes reply = request;
      reply[94] = status;
      std::memset(&reply[50], 'T', 16);
      // Three groups of four digits with no terminator between them, so the library has to split
      // them and end each text itself.
      std::memcpy(&reply[95],
                  "0101"
                  "2345"
                  "6789",
                  12);
      return reply;
    };
  };
  ScriptedGateway gateway(
      {{Read(328), Reply(login_reply('O'))}, {Read(328), Reply(login_reply('X'))}}, "127.0.0.1",
      kPort);
  // The order must match the gateway's scripts, which answer the first login with 'O' and the
  // second with 'X'.
  for (const std::uint8_t status : {'O', 'X'}) {
    Guarded out;
    std::memset(&out, '#', sizeof out);
    // Each row has four spare bytes of its own, so a write past one part shows in that row's guard
    // and not as a change to the next part.
    char parts[3][BREVIO_LOGIN_NUMBER_SIZE + 4];
    std::memset(parts, '#', sizeof parts);
    std::int32_t value1 = -1, value2 = -1;
    // Longer than the 16 characters allowed, so the refused login, which hands the caller's
    // password back, must cut it to 16 and still fit the terminator into 17 bytes.
    const std::string password(30, 'p');
    const std::int32_t result = UserLogin("kim01", password.c_str(), out.text, parts[0], parts[1],
                                          parts[2], &value1, &value2);
    EXPECT_EQ(result, status == 'O' ? 1 : 88);
    EXPECT_EQ(std::string(out.text), status == 'O' ? std::string(16, 'T') : std::string(16, 'p'));
    EXPECT_EQ(std::string(out.guard, 8), std::string(8, '#'));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::string(parts[i] + BREVIO_LOGIN_NUMBER_SIZE, 4), "####");
      // A length of 0 after a refusal means a terminator was written over the '#' fill; the parts
      // are emptied, not left alone.
      EXPECT_EQ(std::strlen(parts[i]), status == 'O' ? 4u : 0u);
    }
  }
}

// Scrambling keeps no buffer of the library's own: secret sends on several
// connections at once each send their own text.
TEST(Exports, SecretSendsRunOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kMessages = 25;
  std::vector<testing::Script> scripts;
  testing::Script script;
  for (int i = 0; i < kMessages; ++i) {
    script.push_back(Read(200));
    script.push_back(Reply(StatusReply('O')));
  }
  // One script is listed for eight connections; the test counts on the gateway playing it for each
  // of them.
  scripts.push_back(script);
  ScriptedGateway gateway(scripts, "127.0.0.1", kPort);
  std::vector<std::thread> threads;
  // Atomic because the threads raise it at the same time; it is checked once, after the joins.
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::int32_t connection = -1;
      if (SMSConnect(&connection) != 0 || connection < 0) {
        ++wrong;
        return;
      }
      const std::string message = "message from thread " + std::to_string(t);
      for (int i = 0; i < kMessages; ++i) {
        std::int32_t v1, v2;
        if (SMSSendSecret(connection, 0, 2, t, "", "", "", "", "010", "1", "2", "name", "", "", "",
                          message.c_str(), "", "", &v1, &v2) != 1) {
          ++wrong;
        }
      }
      SMSClose(connection);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  gateway.WaitForFinished(kThreads);
  const auto requests = gateway.requests();
  // 8 threads with 25 messages make 200 requests; a lost or doubled send stops the test here.
  ASSERT_EQ(requests.size(), std::size_t{kThreads * kMessages});
  // Requests of different connections arrive in no fixed order, so each is checked against the
  // thread number it carries and not by its position.
  for (const Bytes& request : requests) {
    const int thread = request[48];  // member_no carries the thread's number
    std::string expected;
    for (const char c : "message from thread " + std::to_string(thread)) {
      // The cast to an unsigned byte keeps the table index from going negative where char is
      // signed.
      expected += static_cast<char>(records::kScrambleTable[static_cast<std::uint8_t>(c)]);
    }
    // Reads up to the first zero byte, so the request must also end its text: 21 characters from
    // byte 56, with the zero at 77.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&request[56])), expected);
  }
}

}  // namespace
}  // namespace brevio
