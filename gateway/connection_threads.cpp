#include "connection_threads.h"

#include <algorithm>
#include <system_error>

namespace brevio::gateway {

ConnectionThreads::ConnectionThreads(const net::ServerSocket& listener, Endpoint endpoint,
                                     Serve serve)
    : listener_(listener),
      endpoint_(std::move(endpoint)),
      serve_(std::move(serve)),
      short_threads_(std::max(2u, std::thread::hardware_concurrency())) {}

void ConnectionThreads::Start() {
  std::lock_guard lock(mutex_);
  if (!stopping_ && threads_.empty()) threads_.emplace_back([this] { Work(); });
}

void ConnectionThreads::StartThread() {
  try {
    threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the next connection waits for one of these to end.
  }
}

void ConnectionThreads::Work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    ++accepting_;
    lock.unlock();
    net::ServerSocket accepted = listener_.Accept();
    lock.lock();
    --accepting_;
    accepted_.notify_all();
    if (stopping_) return;  // a connection now is Stop's own, or comes too late
    if (!accepted.valid()) continue;
    ++serving_short_;
    if (accepting_ == 0 && serving_short_ < short_threads_) StartThread();
    bool stayed = false;
    const std::function<void()> staying = [&] {
      const std::lock_guard held(mutex_);
      if (stayed) return;
      stayed = true;
      --serving_short_;
      if (accepting_ == 0 && !stopping_) StartThread();
    };
    lock.unlock();
    serve_(std::move(accepted), staying);
    lock.lock();
    if (!stayed) --serving_short_;
  }
}

void ConnectionThreads::Stop() {
  std::unique_lock lock(mutex_);
  if (stopping_ && threads_.empty()) return;
  stopping_ = true;
  // A connection of our own wakes one thread blocked in accept, which then ends;
  // one at a time until none is left waiting. It sends a byte, since the
  // listener may hand over only connections that have sent something.
  while (accepting_ > 0) {
    const std::size_t before = accepting_;
    lock.unlock();
    const net::ServerSocket wake = net::ServerSocket::ConnectTo(endpoint_.host, endpoint_.port);
    wake.WriteAll("", 1);
    lock.lock();
    accepted_.wait(lock, [&] { return accepting_ < before; });
  }
  std::vector<std::thread> threads;
  threads.swap(threads_);
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace brevio::gateway
