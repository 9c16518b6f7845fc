// Once a record has gone out, nothing may fail for want of memory: a message
// the gateway has is never reported as not sent, and its log line is written.
// This program replaces operator new; the socket seam refuses every allocation
// on the calling thread from the first byte sent until the call returns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "forwarding_sockets.h"
#include "sample_message.h"
#include "send/batch_send.h"
#include "send/held_send.h"
#include "send/unit_send.h"
#include "send/url_send.h"
#include "test_environment.h"
#include "transport/held_session.h"

namespace {

thread_local bool refusing = false;
std::atomic<int> refused{0};

// Out of line, so that the compiler does not pair the new below with free.
[[gnu::noinline]] void* Acquire(std::size_t size) {
  if (refusing) {
    ++refused;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* block) { std::free(block); }

}  // namespace

void* operator new(std::size_t size) { return Acquire(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }

namespace brevio {
namespace {

using testing::Bytes;
using testing::Read;
using testing::Reply;
using testing::Script;
using testing::ScriptedGateway;
using testing::StatusReply;
using testing::TestEnvironment;
using transport::IoResult;
using transport::SocketHandle;

// Memory runs out on this thread as soon as a send has gone out.
class RefusingAfterSend : public testing::ForwardingSockets {
 public:
  IoResult Send(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) const override {
    const IoResult result = ForwardingSockets::Send(socket, bytes, length);
    refusing = true;
    return result;
  }
  IoResult SendTo(SocketHandle socket, const std::uint8_t* bytes, std::size_t length,
                  const transport::Ipv4Address& address, std::uint16_t port) const override {
    const IoResult result = ForwardingSockets::SendTo(socket, bytes, length, address, port);
    refusing = true;
    return result;
  }
};

// Runs the call with allocations refused after its first send; expects none
// was even tried.
template <typename Call>
ResultCode AfterSendWithoutMemory(Call&& call) {
  refused = 0;
  ResultCode result;
  try {
    result = call();
  } catch (const std::bad_alloc&) {
    result = -1000;
  }
  refusing = false;
  EXPECT_EQ(refused, 0);
  return result;
}

class WithoutMemory : public ::testing::Test {
 protected:
  transport::CoreSettings SettingsFor(const ScriptedGateway& gateway) {
    transport::CoreSettings settings = env_.SettingsFor(gateway);
    settings.sockets = &sockets_;
    return settings;
  }

  TestEnvironment env_;
  RefusingAfterSend sockets_;
};

const std::string kStamp = testing::kLogStamp;

TEST_F(WithoutMemory, HeldSendKeepsItsResultValuesAndLogLine) {
  ScriptedGateway gateway(
      {{Read(328), Reply(StatusReply('O')), Reply(testing::ClosingRecord(7, 8))}});
  const transport::CoreSettings settings = SettingsFor(gateway);
  std::int32_t connection = -1;
  ASSERT_EQ(transport::OpenHeldConnection(settings, connection), 0);
  send::ReplyValues values;
  const records::MessageFields fields = testing::SampleMessage();
  EXPECT_EQ(AfterSendWithoutMemory([&] {
              return send::SendOverConnection(settings, connection, 1, 1, fields,
                                              send::Content::plain, values);
            }),
            BREVIO_OK);
  transport::CloseHeldConnection(settings, connection);
  EXPECT_EQ(values.value1, 7);
  EXPECT_EQ(values.value2, 8);
  EXPECT_EQ(env_.LogText(), kStamp + "nRet=[1] CALL=[01012345678] \r\n");
}

TEST_F(WithoutMemory, SingleSendsKeepTheirResults) {
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O', 3, 4))}});
  const transport::CoreSettings settings = SettingsFor(gateway);
  const records::MessageFields fields = testing::SampleMessage();
  EXPECT_EQ(AfterSendWithoutMemory([&] { return send::UnitSend(settings, fields); }), BREVIO_OK);
  EXPECT_EQ(AfterSendWithoutMemory([&] { return send::UrlUnitSend(settings, fields, "u"); }),
            BREVIO_OK);
  EXPECT_EQ(AfterSendWithoutMemory([&] { return send::UnitSendSecret(settings, fields); }),
            BREVIO_OK);
  std::optional<records::ReplyValues> balance;
  EXPECT_EQ(AfterSendWithoutMemory(
                [&] { return account::UserCashCheck(settings, "kim01", "C001", 1, balance); }),
            BREVIO_OK);
  ASSERT_TRUE(balance.has_value());
  EXPECT_EQ(balance->value2, 4);
  std::optional<records::LoginAnswer> answer;
  EXPECT_EQ(AfterSendWithoutMemory(
                [&] { return account::UserLogin(settings, "kim01", "secret", answer); }),
            BREVIO_OK);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->values.value1, 3);
  EXPECT_EQ(env_.LogText(), kStamp + "[SMS] nMember=[7] CALL=[01012345678] nRet=[1] \r\n" + kStamp +
                                "[URL] nMember=[7] CALL=[01012345678] nRet=[1] \r\n");
}

TEST_F(WithoutMemory, DirectFailureAfterTheSendKeepsItsCodeAndText) {
  ScriptedGateway gateway({{Read(328), testing::Close()}});
  EXPECT_EQ(AfterSendWithoutMemory([&] {
              return send::UnitSendSecret(SettingsFor(gateway), testing::SampleMessage());
            }),
            BREVIO_RECEIVE_FAILED);
  EXPECT_EQ(env_.ErrorText(),
            "Error receving data from server: Connection closed by the gateway\n");
}

// The longest line a list send writes: a name of 32 bytes of Korean text, four
// bytes in each number part, and the longest failure text after a send.
TEST_F(WithoutMemory, ListSendLogsEveryEntryAndTheLongestLineWhole) {
  std::string name;
  for (int i = 0; i < 16; ++i) name += "\xB0\xA1";
  ScriptedGateway gateway({{Read(328), Reply(StatusReply('O'))},
                           {Read(328), Reply(StatusReply('X'))},
                           {Read(328), testing::Close()}});
  const std::filesystem::path list = env_.log_dir() / "list.txt";
  std::ofstream(list, std::ios::binary) << "Kim 010 1234 5678 a\n"
                                        << "Lee 011 2345 6789 b\n"
                                        << name << " 0190 2345 6789 c\n"
                                        << "Park 016 3456 7890 d\n";
  records::MessageFields call = testing::SampleMessage();
  EXPECT_EQ(AfterSendWithoutMemory(
                [&] { return send::BatchSend(SettingsFor(gateway), list.string().c_str(), call); }),
            BREVIO_RECEIVE_FAILED);
  const std::string failed = "[\xC0\xFC\xBC\xDB\xBD\xC7\xC6\xD0] ";
  EXPECT_EQ(env_.LogText(), kStamp + "[\xC0\xFC\xBC\xDB\xBC\xBA\xB0\xF8] Kim 010-1234-5678 \r\n" +
                                kStamp + failed + "Lee 011-2345-6789 \r\n" + kStamp + failed +
                                name + " 0190-2345-6789 : Receving failed\r\n");
}

}  // namespace
}  // namespace brevio
