// The threads that accept and serve the connections of one listener. Each thread
// accepts a connection and serves it itself, as a plain server does, so that a
// connection is never handed from one thread to another. A connection answered at
// once (a record, its reply, the end) is short: while no other thread is left
// waiting to accept, another starts, up to one per processor, so that with many
// clients a thread finds the next connection already waiting instead of sleeping
// for it. A connection that stays (a held one) says so, and another thread starts
// whenever none is left accepting, so that it never keeps the next one waiting. A
// thread whose connection ended goes back to accepting.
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
  // staying: called by serve before it waits on the connection for what comes
  // next, once at most.
  using Serve =
      std::function<void(net::ServerSocket accepted, const std::function<void()>& staying)>;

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
  // Under mutex_: starts a thread, unless none can be had.
  void StartThread();

  const net::ServerSocket& listener_;
  const Endpoint endpoint_;
  const Serve serve_;
  std::mutex mutex_;
  std::condition_variable accepted_;
  std::vector<std::thread> threads_;
  const std::size_t short_threads_;  // serving short connections, at most: one per processor
  std::size_t accepting_ = 0;        // threads waiting in accept
  std::size_t serving_short_ = 0;    // threads serving a connection that has not stayed
  bool stopping_ = false;
};

}  // namespace brevio::gateway
