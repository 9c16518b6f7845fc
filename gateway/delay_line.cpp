#include "delay_line.h"

#include <algorithm>

namespace brevio::gateway {
namespace {

template <typename Waiting>
bool LaterFirst(const Waiting& a, const Waiting& b) {
  return a.due > b.due;
}

}  // namespace

DelayLine::DelayLine(GatewayService& service) : service_(service), thread_([this] { Run(); }) {}

void DelayLine::GiveUp(Waiting& waiting) {
  if (!waiting.reply.empty()) waiting.handled.reply_delivery = Delivery::not_sent;
  service_.Answered(waiting.handled);
}

void DelayLine::Add(SteadyClock::time_point due, net::ServerSocket socket, Bytes reply,
                    HandledRequest handled) {
  Waiting added{due, std::move(socket), std::move(reply), std::move(handled)};
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    GiveUp(added);  // the socket closes here
    return;
  }
  // With one delay for all, a new reply is mostly due last and the thread's wait stands.
  const bool sooner = waiting_.empty() || due < waiting_.front().due;
  waiting_.push_back(std::move(added));
  std::push_heap(waiting_.begin(), waiting_.end(), LaterFirst<Waiting>);
  if (sooner) changed_.notify_one();
}

void DelayLine::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (waiting_.empty()) {
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      continue;
    }
    const SteadyClock::time_point due = waiting_.front().due;
    if (SteadyClock::now() < due) {
      changed_.wait_until(lock, due, [this, due] {
        return stopping_ || waiting_.front().due < due || SteadyClock::now() >= due;
      });
      continue;
    }
    std::pop_heap(waiting_.begin(), waiting_.end(), LaterFirst<Waiting>);
    Waiting next = std::move(waiting_.back());
    waiting_.pop_back();
    lock.unlock();
    if (!next.reply.empty()) {
      std::size_t written = 0;
      next.handled.reply_delivery =
          next.socket.WriteAll(next.reply.data(), next.reply.size(), written) ? Delivery::sent
          : written > 0                                                       ? Delivery::partial
                                                                              : Delivery::not_sent;
    }
    next.socket.Close();
    service_.Answered(next.handled);
    lock.lock();
  }
  // Stopping: the rest close unanswered.
  std::vector<Waiting> left;
  left.swap(waiting_);
  lock.unlock();
  for (Waiting& waiting : left) GiveUp(waiting);
}

void DelayLine::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace brevio::gateway
