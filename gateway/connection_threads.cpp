#include "connection_threads.h"

namespace brevio::gateway {

void ConnectionThreads::Run(std::function<void()> serve) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  waiting_.push_back(std::move(serve));
  // Each idle thread takes one waiting connection; more connections than idle
  // threads need a new thread.
  if (waiting_.size() <= idle_) {
    work_.notify_one();
  } else {
    threads_.emplace_back([this] { Work(); });
  }
}

void ConnectionThreads::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    --idle_;
    if (waiting_.empty()) return;  // stopping, and nothing left to serve
    std::function<void()> serve = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    serve();
    serve = nullptr;
    lock.lock();
  }
}

void ConnectionThreads::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  work_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace brevio::gateway
