// The list loop with several connections at once: up to K direct exchanges in
// flight on threads of the runner's own, and every recipient handed back on the
// calling thread in list order, whatever order the replies come in. A ring of
// slots holds the recipients between the two, so memory stays the same for any
// list length.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brevio/brevio.hpp"
#include "send/list_send.h"
#include "transport/core_settings.h"
#include "transport/direct_exchange.h"

namespace brevio::cpp {

// Recipients a slow reply may hold back per connection before the list waits
// for it: the reorder window is this many times the connections.
inline constexpr std::size_t kSlotsPerConnection = 4;

// One recipient between being read and being reported.
struct ListSlot {
  std::size_t index = 0;
  // True when the recipient goes to the gateway; false when its outcome is known
  // already (its text cannot go) and kept in settled.
  bool exchange = false;
  send::PreparedEntry entry;
  transport::DirectFailure failure = transport::DirectFailure::none;
  bool started = false;  // false: the list stopped before its exchange began
  Result settled;
  // The recipient as the list gave it, kept for the report: the list reader
  // reuses its buffer for the next entry.
  std::string dest_name;
  std::array<std::string, 3> dest;
};

class ParallelList {
 public:
  // Every slot, in list order, goes to deliver on the thread that calls Next,
  // Submit and Drain.
  ParallelList(const transport::CoreSettings& settings, const transport::DirectAddress& target,
               std::size_t connections, std::function<void(ListSlot&)> deliver);
  ~ParallelList();
  ParallelList(const ParallelList&) = delete;
  ParallelList& operator=(const ParallelList&) = delete;

  // The slot for the next recipient; while the window is full, waits for the
  // oldest and delivers what has come back.
  ListSlot& Next();
  // Hands the slot from Next on: to a connection when it holds an exchange, else
  // straight to its place in the order.
  void Submit(ListSlot& slot);
  // An exchange failed, or Stop was called: no recipient starts from now on.
  bool stopped() const;
  void Stop();
  // Called on the exchange's thread just before its request goes out, and once
  // its reply is in.
  void OnExchange(std::function<void(std::size_t index)> starting,
                  std::function<void(std::size_t index)> replied) {
    starting_ = std::move(starting);
    replied_ = std::move(replied);
  }
  // Waits for every slot and delivers it.
  void Drain();

 private:
  enum class State { free, queued, done };

  void Work();
  void Run(ListSlot& slot);
  // Delivers the finished slots at the head of the order; with wait, waits for
  // the head first.
  void DeliverHead(bool wait);

  const transport::CoreSettings& settings_;
  const transport::DirectAddress& target_;
  const std::size_t connections_;
  std::function<void(ListSlot&)> deliver_;
  std::function<void(std::size_t index)> starting_;
  std::function<void(std::size_t index)> replied_;

  std::vector<ListSlot> slots_;
  std::vector<State> states_;  // guarded by mutex_, as are the members below
  std::size_t head_ = 0;       // the oldest slot not yet delivered
  std::size_t used_ = 0;       // slots from head_ on that are taken

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable head_done_;
  std::deque<std::size_t> queue_;  // slots waiting for a connection, in list order
  std::size_t idle_ = 0;
  bool stopped_ = false;
  bool quitting_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace brevio::cpp
