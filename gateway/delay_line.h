// The last replies of one-shot connections that wait out the delay, on one thread
// for them all: each leaves when its time comes and its connection is closed.
// Sixty-four single sends in flight then cost the gateway no thread each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/server_socket.h"
#include "reply.h"
#include "service.h"

namespace brevio::gateway {

class DelayLine {
 public:
  using SteadyClock = std::chrono::steady_clock;

  // Tells service how much of each reply went out.
  explicit DelayLine(GatewayService& service);
  ~DelayLine() { Stop(); }
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  // Sends reply (when it is not empty) at due and then closes the socket; the
  // request handled is answered then.
  void Add(SteadyClock::time_point due, net::ServerSocket socket, Bytes reply,
           HandledRequest handled);
  // Closes every connection still waiting, unanswered, and ends the thread.
  void Stop();

 private:
  struct Waiting {
    SteadyClock::time_point due;
    net::ServerSocket socket;
    Bytes reply;
    HandledRequest handled;
  };
  void Run();
  // Answers a request whose reply will not go out.
  void GiveUp(Waiting& waiting);

  GatewayService& service_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Waiting> waiting_;  // a heap, the soonest first
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brevio::gateway
