// Records written one after the other before any reply is read, as a client with a
// window of requests in flight sends them, and the delay that stands in for a
// remote gateway: each reply leaves a while after its own request arrived, never
// before the reply ahead of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/server_socket.h"
#include "emulator_fixture.h"
#include "records/byte_order.h"
#include "records/message_records.h"
#include "records/record_layout.h"
#include "records/short_record.h"

namespace brevio {
namespace {

using gateway::Bytes;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing::ExpectedRecord;
using testing::Hex;
using testing::RunningEmulator;
namespace common = records::common;
namespace short_form = records::short_form;

constexpr int kWindow = 8;

// Texts that outlive the fields pointing at them.
const char* Kept(const std::string& text) {
  static std::set<std::string> kept;
  return kept.insert(text).first->c_str();
}

// Message no of a window: its own number and text, so that a reply out of its
// place shows.
records::MessageFields Message(int no) {
  char last[16];
  std::snprintf(last, sizeof last, "%04d", no);
  records::MessageFields fields;
  fields.account = {"kim01", "s3cret", "C001", ""};
  fields.dest = {"010", "0000", Kept(last)};
  fields.sender = {"02", "555", "0101"};
  fields.message = Kept("Message " + std::to_string(no));
  fields.reserve_date = "00000000";
  fields.member_no = no;
  return fields;
}

Bytes BytesOf(std::span<const std::uint8_t> record) { return Bytes(record.begin(), record.end()); }

// A held sequence of count messages: the full form, then the short forms.
std::vector<Bytes> Sequence(int count) {
  std::vector<Bytes> records = {BytesOf(records::BuildHeldRecord(Message(1), count))};
  for (int no = 2; no <= count; ++no)
    records.push_back(BytesOf(records::BuildShortRecord(Message(no))));
  return records;
}

// What the gateway answers to the sequence without accounts: each request with
// status 'O' (the full form without its password, with the messages accepted so
// far), then the closing record.
std::vector<Bytes> SequenceReplies(const std::vector<Bytes>& requests) {
  std::vector<Bytes> replies;
  for (const Bytes& request : requests) {
    Bytes reply = request;
    if (reply.size() == records::kShortRecordSize) {
      reply[short_form::status] = 'O';
    } else {
      std::fill_n(reply.begin() + common::password.offset, common::password.width, 0);
      reply[common::status] = 'O';
      records::store_le32(&reply[common::reply_value1.offset], 1);
    }
    replies.push_back(reply);
  }
  replies.push_back(
      ExpectedRecord(records::kGatewayRecordSize)
          .Text(common::kind.offset, "UC")
          .Byte(common::status, 'O')
          .Le32(common::reply_value1.offset, static_cast<std::int32_t>(requests.size()))
          .bytes());
  return replies;
}

// A client connection of the test's own, which writes records without waiting
// for their replies.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(net::ServerSocket::ConnectTo("127.0.0.1", port)) {
    EXPECT_TRUE(socket_.valid());
  }

  void Write(const std::vector<Bytes>& records) const {
    Bytes all;
    for (const Bytes& record : records) all.insert(all.end(), record.begin(), record.end());
    EXPECT_TRUE(socket_.WriteAll(all.data(), all.size()));
  }

  // size bytes; fewer when the gateway closed first or nothing came within a second.
  Bytes Read(std::size_t size) const {
    Bytes bytes(size);
    std::size_t got = 0;
    while (got < size && socket_.WaitReadable(std::chrono::seconds(1))) {
      const long count = socket_.Read(bytes.data() + got, size - got);
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
    bytes.resize(got);
    return bytes;
  }

  // The replies, each read with the size of the one expected, and when each came.
  std::vector<Bytes> ReadLike(const std::vector<Bytes>& expected,
                              std::vector<Clock::time_point>* arrivals = nullptr) const {
    std::vector<Bytes> replies;
    for (const Bytes& reply : expected) {
      replies.push_back(Read(reply.size()));
      if (arrivals != nullptr) arrivals->push_back(Clock::now());
    }
    return replies;
  }

 private:
  net::ServerSocket socket_;
};

TEST(GatewayPipeline, WindowIsAnsweredInOrderWithTheClosingRecordLast) {
  const struct {
    const char* name;
    gateway::WireFaults faults;
  } cases[] = {
      {"no faults", {}},
      {"delay", {milliseconds(20), milliseconds(0), 1, milliseconds(0)}},
      {"delay and jitter", {milliseconds(2), milliseconds(20), 1, milliseconds(0)}},
      {"pieces", {milliseconds(0), milliseconds(0), 3, milliseconds(1)}},
  };
  const std::vector<Bytes> requests = Sequence(kWindow);
  const std::vector<Bytes> expected = SequenceReplies(requests);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway::EmulatorOptions options = testing::LoopbackOptions();
    options.faults = c.faults;
    RunningEmulator gateway(std::move(options));
    const Client client(gateway.port());
    client.Write(requests);
    const std::vector<Bytes> replies = client.ReadLike(expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(replies[i], expected[i]) << "reply " << i + 1 << "\n" << Hex(replies[i]);
    }
    const auto handled = gateway.handled();
    ASSERT_EQ(handled.size(), requests.size());
    for (int no = 1; no <= kWindow; ++no) {
      const gateway::HandledRequest& request = handled[static_cast<std::size_t>(no - 1)];
      ASSERT_TRUE(request.sequence);
      EXPECT_EQ(request.sequence->no, no);
      EXPECT_EQ(request.request.message, "Message " + std::to_string(no));
      EXPECT_EQ(request.closing.has_value(), no == kWindow);
    }
  }
}

// Eight records on one connection take about one delay, not eight: each reply
// waits out its own request's delay, whatever is still pending ahead of it.
TEST(GatewayPipeline, DelayRunsFromEachRequest) {
  const milliseconds delay(50);
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.faults.delay = delay;
  RunningEmulator gateway(std::move(options));
  const std::vector<Bytes> requests = Sequence(kWindow);
  const std::vector<Bytes> expected = SequenceReplies(requests);
  const Client client(gateway.port());
  const Clock::time_point sent = Clock::now();
  client.Write(requests);
  std::vector<Clock::time_point> arrivals;
  EXPECT_EQ(client.ReadLike(expected, &arrivals), expected);
  EXPECT_GE(arrivals.front() - sent, delay);
  EXPECT_LT(arrivals.back() - sent, kWindow * delay);  // the closing record included
}

// The jitter's draws differ from reply to reply, but a reply never overtakes the
// one ahead of it.
TEST(GatewayPipeline, JitterNeverReordersReplies) {
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.faults.delay = milliseconds(1);
  options.faults.jitter = milliseconds(30);
  RunningEmulator gateway(std::move(options));
  const std::vector<Bytes> requests = Sequence(24);
  const std::vector<Bytes> expected = SequenceReplies(requests);
  const Client client(gateway.port());
  client.Write(requests);
  const std::vector<Bytes> replies = client.ReadLike(expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(replies[i], expected[i]) << "reply " << i + 1;
  }
}

// 64 single sends in flight at once, each on its connection, all wait out the
// delay together.
TEST(GatewayPipeline, ManyConnectionsWaitTogether) {
  const milliseconds delay(50);
  constexpr int kConnections = 64;
  gateway::EmulatorOptions options = testing::LoopbackOptions();
  options.faults.delay = delay;
  RunningEmulator gateway(std::move(options));
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<Bytes> requests;
  const Clock::time_point start = Clock::now();
  for (int no = 1; no <= kConnections; ++no) {
    requests.push_back(BytesOf(records::BuildUnitRecord(Message(no))));
    clients.push_back(std::make_unique<Client>(gateway.port()));
    clients.back()->Write({requests.back()});
  }
  for (int i = 0; i < kConnections; ++i) {
    const Bytes reply = clients[static_cast<std::size_t>(i)]->Read(records::kGatewayRecordSize);
    ASSERT_EQ(reply.size(), records::kGatewayRecordSize) << i;
    EXPECT_EQ(reply[common::status], 'O') << i;
    EXPECT_TRUE(std::equal(reply.begin() + common::message.offset,
                           reply.begin() + common::message.offset + common::message.width,
                           requests[static_cast<std::size_t>(i)].begin() + common::message.offset))
        << i;
  }
  EXPECT_GE(Clock::now() - start, delay);
  EXPECT_LT(Clock::now() - start, 8 * delay);
  EXPECT_EQ(gateway.emulator().summary().connections, static_cast<std::uint64_t>(kConnections));
}

// Connections that stay, more of them than there are processors, keep no new
// connection waiting: a single send on another one is answered while they are all
// held open, and each of them is answered on when it goes on.
TEST(GatewayPipeline, HeldConnectionsBeyondOnePerProcessorKeepNoNewOneWaiting) {
  RunningEmulator gateway;
  const int held = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 4;
  const std::vector<Bytes> requests = Sequence(2);
  const std::vector<Bytes> expected = SequenceReplies(requests);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < held; ++i) {
    clients.push_back(std::make_unique<Client>(gateway.port()));
    clients.back()->Write({requests[0]});
    ASSERT_EQ(clients.back()->Read(expected[0].size()), expected[0]) << i;
  }
  const Client single(gateway.port());
  const Bytes request = BytesOf(records::BuildUnitRecord(Message(9)));
  single.Write({request});
  const Bytes reply = single.Read(records::kGatewayRecordSize);
  ASSERT_EQ(reply.size(), records::kGatewayRecordSize);
  EXPECT_EQ(reply[common::status], 'O');
  for (int i = 0; i < held; ++i) {
    clients[static_cast<std::size_t>(i)]->Write({requests[1]});
    EXPECT_EQ(clients[static_cast<std::size_t>(i)]->Read(expected[1].size()), expected[1]) << i;
    EXPECT_EQ(clients[static_cast<std::size_t>(i)]->Read(expected[2].size()), expected[2]) << i;
  }
}

// A close decided for the fourth record of a window comes after the three replies
// ahead of it, and nothing behind it is answered.
TEST(GatewayPipeline, CloseComesAfterTheRepliesAheadOfIt) {
  for (const milliseconds delay : {milliseconds(0), milliseconds(20)}) {
    SCOPED_TRACE(delay.count());
    gateway::EmulatorOptions options = testing::LoopbackOptions();
    options.faults.delay = delay;
    std::string error;
    options.rules.Add(*gateway::ParseRule("010-0000-0004=close", error));
    RunningEmulator gateway(std::move(options));
    const std::vector<Bytes> requests = Sequence(kWindow);
    const std::vector<Bytes> expected = SequenceReplies(requests);
    const Client client(gateway.port());
    client.Write(requests);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(client.Read(expected[i].size()), expected[i]);
    EXPECT_TRUE(client.Read(1).empty());  // closed
    EXPECT_EQ(gateway.handled().size(), 4u);
  }
}

}  // namespace
}  // namespace brevio
