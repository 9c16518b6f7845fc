// The threads that accept and serve the connections of one listener. Each thread
// accepts a connection and serves it itself, as a plain server does, so that a
// connection is never handed from one thread to another; whenever a thread takes
// a connection and no other is left waiting to accept, another thread starts, so
// that a held connection never keeps the next one waiting. A thread whose
// connection ended goes back to accepting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/server_socket.h"
#include "endpoint.h"

namespace brevio::gateway {

class ConnectionThreads {
 public:
  using Serve = std::function<void(net::ServerSocket accepted)>;

  // listener is bound at endpoint and outlives the threads; serve is called on
  // the thread that accepted, once for each connection.
  ConnectionThreads(const net::ServerSocket& listener, Endpoint endpoint, Serve serve);
  ~ConnectionThreads() { Stop(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Starts the first thread.
  void Start();
  // Stops accepting, lets the connections in hand finish (the caller ends them
  // first or meanwhile), then ends every thread. Idempotent.
  void Stop();

 private:
  void Work();

  const net::ServerSocket& listener_;
  const Endpoint endpoint_;
  const Serve serve_;
  std::mutex mutex_;
  std::condition_variable accepted_;
  std::vector<std::thread> threads_;
  std::size_t accepting_ = 0;  // threads waiting in accept
  bool stopping_ = false;
};

}  // namespace brevio::gateway
