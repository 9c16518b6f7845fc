// One client connection: reads records one after the other as they arrive, also
// while earlier replies still wait, answers each in order through the
// GatewayService, and plays the wire faults: a delay that stands in for the
// network (each reply leaves a while after its own request arrived), replies in
// pieces, closing or falling silent instead of replying.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/server_socket.h"
#include "service.h"
#include "stop_flag.h"

namespace brevio::gateway {

struct WireFaults {
  // Each reply leaves delay plus a random share of jitter after its own request
  // arrived, and never before the reply ahead of it on the same connection.
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds jitter{0};
  int pieces = 1;                           // every record sent in this many pieces
  std::chrono::milliseconds piece_gap{10};  // between two pieces

  // Whether every reply leaves whole as soon as it is decided.
  bool none() const { return delay.count() == 0 && jitter.count() == 0 && pieces <= 1; }
};

// The room for several records, so that one read takes in what a pipelining
// client has sent so far.
inline constexpr std::size_t kConnectionInputSize = 4096;

class Connection {
 public:
  using SteadyClock = std::chrono::steady_clock;

  Connection(GatewayService& service, const WireFaults& faults, const StopFlag& stop,
             const net::ServerSocket& socket, ConnectionState state);
  // The replies still waiting are given up: their requests are answered "not sent".
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // What is left once the records that have arrived are answered.
  enum class Left {
    nothing,     // the connection is done with and may be closed
    last_reply,  // its last reply, which waits out the delay: TakeLastReply
    the_rest,    // more: Serve it
  };
  // Answers what has arrived so far, without waiting for more. With replies in
  // pieces it answers nothing and leaves the rest.
  Left ServeArrived();
  // After last_reply: when the reply is due, its bytes (none for a close) and its
  // request, whose Answered is then up to the taker; the connection is closed after it.
  struct LastReply {
    SteadyClock::time_point due;
    Bytes reply;
    HandledRequest handled;
  };
  LastReply TakeLastReply();
  // Serves the connection until the client closes it, a one-shot record has been
  // answered, a fault ends it, or the gateway stops (which shuts the socket down).
  // Records behind a one-shot record, a close or a silence are not answered.
  void Serve();

 private:
  enum class Reading { on, ended, silent };

  // When each reply leaves: its request's arrival plus the delay and a draw of
  // the jitter, but never before the reply ahead of it.
  class ReplyTimes {
   public:
    ReplyTimes(const WireFaults& faults, std::uint64_t connection);
    SteadyClock::time_point Due(SteadyClock::time_point arrived);

   private:
    std::chrono::milliseconds delay_;
    std::int64_t jitter_us_;
    std::uint64_t draw_;
    SteadyClock::time_point last_;
  };

  // What goes out for one request once its time has come.
  struct Outgoing {
    SteadyClock::time_point due;
    Bytes reply;  // empty for a close
    std::optional<Bytes> closing;
    bool end_after = false;  // a one-shot record's reply, or a close
    HandledRequest handled;
  };
  // A request whose reply went into outgoing_now_ at [begin, reply_end), and its
  // closing record, if any, at [reply_end, end).
  struct GoingNow {
    HandledRequest handled;
    std::size_t begin;
    std::size_t reply_end;
    std::size_t end;
  };

  // Reads and drops what arrived behind the last record answered; false on an error.
  bool DiscardArrived();
  // Answers the whole records in the input; false when the connection is to end now.
  bool AnswerInput(SteadyClock::time_point arrived);
  bool Answer(std::span<const std::uint8_t> record, SteadyClock::time_point arrived);
  // Reads what has arrived and answers it; false when the connection is to end now.
  bool ReadMore();
  // Writes out outgoing_now_ and tells how much of each reply in it went out;
  // false on an error.
  bool WriteNow();
  // false when the connection ends with this.
  bool Send(Outgoing& outgoing);
  Delivery Write(const Bytes& bytes);

  GatewayService& service_;
  const WireFaults& faults_;
  const StopFlag& stop_;
  const net::ServerSocket& socket_;
  ConnectionState state_;
  ReplyTimes times_;
  Reading reading_ = Reading::on;
  bool peer_closed_ = false;  // the client has closed its side
  std::uint8_t input_[kConnectionInputSize];
  std::size_t filled_ = 0;
  // The replies of the records read last that are due at once, written together.
  Bytes outgoing_now_;
  std::vector<GoingNow> going_now_;
  // The replies not yet sent are waiting_[next_] onwards, in the order they go out.
  std::vector<Outgoing> waiting_;
  std::size_t next_ = 0;
};

}  // namespace brevio::gateway
