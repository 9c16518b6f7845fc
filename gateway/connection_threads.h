// The threads that serve connections. A connection goes to an idle thread when
// there is one, else to a new thread; a thread whose connection ended waits for
// the next one. Single sends open a connection per message, and starting a thread
// for each would cost more than serving it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevio::gateway {

class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ~ConnectionThreads() { Stop(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void Run(std::function<void()> serve);
  // Lets the connections in hand finish (the caller ends them first), then ends
  // every thread. Run does nothing afterwards.
  void Stop();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> waiting_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace brevio::gateway
