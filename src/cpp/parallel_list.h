// The list loop with several connections at once: up to K direct exchanges in
// flight on threads of the runner's own, and every recipient handed back on the
// calling thread in list order, whatever order the replies come in. A ring of
// slots holds the recipients between the two, so memory stays the same for any
// list length.
//
// The ring takes no lock per recipient. Recipients are numbered in list order;
// each connection's thread takes the next number as its ticket (one atomic
// increment) and waits at that number's slot for the calling thread to fill it,
// and the calling thread waits at the oldest slot for its reply. Each slot says
// whose turn it is in one atomic word, and a thread sleeps on that word only
// after a short spin, so a list that keeps its connections busy makes no futex
// call for a hand-off.
//
// A connection asleep on a slot the calling thread has filled is woken by
// another connection where one is awake and waiting for work (each such one
// wakes the sleepers of all slots filled so far before it sends or sleeps
// itself), so the calling thread, which reads and reports every recipient,
// wakes a connection only when no other would.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brevio/brevio.hpp"
#include "send/list_send.h"
#include "transport/core_settings.h"
#include "transport/direct_exchange.h"
#include "wait_word.h"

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
  // True when the record is still to be made from the texts below, on the
  // connection's thread, which may find that the text cannot go after all.
  bool to_prepare = false;
  send::PreparedEntry entry;
  transport::DirectFailure failure = transport::DirectFailure::none;
  bool started = false;  // false: the list stopped before its exchange began
  Result settled;
  // The recipient as the list gave it, kept for the report: the list reader
  // reuses its buffer for the next entry.
  std::string dest_name;
  std::array<std::string, 3> dest;
  std::string message;  // only while to_prepare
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
  // Hands the slot from Next on, to the connection whose turn it is: it makes
  // the exchange when the slot holds one, else passes the slot straight back.
  void Submit(ListSlot& slot);
  // An exchange failed, or Stop was called: no recipient starts from now on.
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }
  void Stop() { stopped_.store(true, std::memory_order_release); }
  // Makes the record of a slot handed on with to_prepare, on the connection's
  // thread; several connections call it at once.
  void OnPrepare(std::function<void(ListSlot&)> prepare) { prepare_ = std::move(prepare); }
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
  // Whose turn a slot is, for the recipient numbered n: Filled(n) once the
  // calling thread has written it, Done(n) once its connection has finished
  // with it. The numbers of one slot differ by the ring's size, so 32 bits tell
  // them apart whatever the list's length.
  static std::uint32_t Filled(std::size_t n) { return static_cast<std::uint32_t>(2 * n + 1); }
  static std::uint32_t Done(std::size_t n) { return static_cast<std::uint32_t>(2 * n + 2); }

  // Threads sleep on a slot's word only when their spin ran out.
  using Turn = WaitWord;

  ListSlot& SlotOf(std::size_t n) { return slots_[n % slots_.size()]; }
  Turn& TurnOf(std::size_t n) { return turns_[n % slots_.size()]; }
  // Waits until the slot's word is value; false when the runner is ending.
  // Before it sleeps, before_sleep runs once.
  template <typename BeforeSleep>
  bool Await(Turn& turn, std::uint32_t value, BeforeSleep before_sleep);
  // Wakes whoever sleeps on the slots filled since the last call, on any thread.
  void Rouse();

  void StartConnection();
  void Work();
  void Run(std::size_t n);
  // Delivers the finished slots at the head of the order; with wait, waits for
  // the head first.
  void DeliverHead(bool wait);

  const transport::CoreSettings& settings_;
  const transport::DirectAddress& target_;
  const std::size_t connections_;
  std::function<void(ListSlot&)> deliver_;
  std::function<void(ListSlot&)> prepare_;
  std::function<void(std::size_t index)> starting_;
  std::function<void(std::size_t index)> replied_;

  std::vector<ListSlot> slots_;
  std::unique_ptr<Turn[]> turns_;
  // The calling thread's own: the oldest recipient not yet delivered, and the
  // number the next one gets.
  std::size_t head_ = 0;
  std::size_t next_ = 0;
  // The next ticket a connection takes; tickets past next_ are connections
  // waiting for work.
  std::atomic<std::size_t> tickets_{0};
  // The recipients filled so far, and those whose sleepers have been woken.
  std::atomic<std::size_t> filled_{0};
  std::atomic<std::size_t> roused_{0};
  // Connections awake without an exchange of their own: each of them rouses
  // before it starts one or sleeps.
  std::atomic<std::size_t> idle_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> quitting_{false};
  std::vector<std::thread> workers_;
};

}  // namespace brevio::cpp
