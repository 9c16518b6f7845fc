#include "parallel_list.h"

#include <algorithm>
#include <system_error>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace brevio::cpp {
namespace {

// Looks at a slot's word this many times before going to sleep on it: a hand-off
// is a few hundred nanoseconds away when the other side is running.
constexpr int kSpins = 256;

inline void CpuRelax() {
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_pause();
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#endif
}

}  // namespace

ParallelList::ParallelList(const transport::CoreSettings& settings,
                           const transport::DirectAddress& target, std::size_t connections,
                           std::function<void(ListSlot&)> deliver)
    : settings_(settings),
      target_(target),
      connections_(connections),
      deliver_(std::move(deliver)),
      slots_(connections * kSlotsPerConnection),
      turns_(std::make_unique<Turn[]>(slots_.size())) {
  workers_.reserve(connections_);
}

ParallelList::~ParallelList() {
  quitting_.store(true);
  for (std::size_t at = 0; at < slots_.size(); ++at) turns_[at].End();
  for (std::thread& worker : workers_) worker.join();
}

template <typename BeforeSleep>
bool ParallelList::Await(Turn& turn, std::uint32_t value, BeforeSleep before_sleep) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (turn.Load(std::memory_order_acquire) == value) return true;
    if (quitting_.load(std::memory_order_relaxed)) return false;
    CpuRelax();
  }
  before_sleep();
  turn.SleepUntil(value, [this] { return quitting_.load(); });
  return !quitting_.load() && turn.Load() == value;
}

void ParallelList::Rouse() {
  std::size_t from = roused_.load();
  std::size_t upto = 0;
  do {
    upto = filled_.load();
    if (from >= upto) return;
  } while (!roused_.compare_exchange_weak(from, upto));
  // Each slot's sleepers once, however far behind the rousing was.
  for (std::size_t n = upto - std::min(upto - from, slots_.size()); n < upto; ++n) {
    TurnOf(n).Wake();
  }
}

ListSlot& ParallelList::Next() {
  if (next_ - head_ == slots_.size()) {
    // Full: wait for the first quarter of the window to come back, its last
    // recipient first, so that this thread is woken about once per quarter
    // rather than once per reply; the window is still three quarters full.
    const std::size_t last = head_ + std::max<std::size_t>(slots_.size() / 4, 1) - 1;
    Await(TurnOf(last), Done(last), [] {});
    while (head_ <= last) DeliverHead(true);
  }
  return SlotOf(next_);
}

void ParallelList::Submit(ListSlot& slot) {
  const std::size_t n = next_++;
  slot.started = false;
  slot.failure = transport::DirectFailure::none;
  // A connection holding a ticket from n on is waiting for work; else one more
  // starts, while there are fewer than asked for.
  if (tickets_.load() <= n && workers_.size() < connections_) StartConnection();
  if (workers_.empty()) {
    // No thread to be had: the calling thread takes the turn and does the work.
    tickets_.fetch_add(1);
    TurnOf(n).Set(Filled(n));
    Run(n);
  } else {
    // The connection with ticket n is woken, should it sleep, by one waiting
    // for work; only when none is does this thread wake it.
    TurnOf(n).Store(Filled(n));
    filled_.store(n + 1);
    if (idle_.load() == 0) Rouse();
  }
  DeliverHead(false);
}

void ParallelList::Drain() {
  while (head_ < next_) DeliverHead(true);
}

void ParallelList::StartConnection() {
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // The connections already running take the work.
  }
}

void ParallelList::Work() {
  while (!quitting_.load(std::memory_order_relaxed)) {
    const std::size_t n = tickets_.fetch_add(1);
    // Idle until this connection has its recipient or sleeps; either way it
    // rouses once it no longer counts as idle, so that whatever the calling
    // thread filled while it counted is looked at.
    idle_.fetch_add(1);
    bool idle = true;
    const bool got = Await(TurnOf(n), Filled(n), [&] {
      idle_.fetch_sub(1);
      idle = false;
      Rouse();
    });
    if (idle) idle_.fetch_sub(1);
    if (!got) return;
    Rouse();
    Run(n);
  }
}

void ParallelList::Run(std::size_t n) {
  ListSlot& slot = SlotOf(n);
  if (slot.to_prepare) {
    slot.to_prepare = false;
    prepare_(slot);
  }
  if (slot.exchange) {
    const bool go = !stopped();
    transport::DirectFailure failure = transport::DirectFailure::none;
    if (go) {
      if (starting_) starting_(slot.index);
      failure = transport::ExchangeDirect(settings_, target_, slot.entry.record);
      if (replied_ && failure == transport::DirectFailure::none) replied_(slot.index);
    }
    slot.started = go;
    slot.failure = failure;
    if (failure != transport::DirectFailure::none) Stop();
  }
  TurnOf(n).Set(Done(n));
}

void ParallelList::DeliverHead(bool wait) {
  while (head_ < next_) {
    Turn& turn = TurnOf(head_);
    if (turn.Load(std::memory_order_acquire) != Done(head_)) {
      if (!wait || !Await(turn, Done(head_), [] {})) return;
    }
    wait = false;
    deliver_(SlotOf(head_));
    ++head_;
  }
}

}  // namespace brevio::cpp
