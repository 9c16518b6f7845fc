// A 32-bit word that threads sleep on until it holds the value they wait for.
// On Linux the sleep is a bare futex on the word itself: a change that finds
// no sleeper makes no system call, and one that finds some makes one wake-up
// call. Elsewhere a mutex and a condition variable stand in for the futex, and
// so they do under ThreadSanitizer, which hands a signal to its program's
// handler only once the thread calls a function it knows, never inside a bare
// futex wait.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BREVIO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define BREVIO_THREAD_SANITIZER 1
#endif

#if defined(__linux__) && !defined(BREVIO_THREAD_SANITIZER)
#define BREVIO_WAIT_WORD_FUTEX 1
#else
#include <condition_variable>
#include <mutex>
#endif

namespace brevio::cpp {

class WaitWord {
 public:
  std::uint32_t Load(std::memory_order order = std::memory_order_seq_cst) const {
    return word_.load(order);
  }
  // Changes the word and wakes no one: for a change that nobody can be asleep
  // on yet, or whose sleepers are woken later by Wake.
  void Store(std::uint32_t value) { word_.store(value); }
  // Changes the word and wakes whoever sleeps on it.
  void Set(std::uint32_t value) {
    word_.store(value);
    Wake();
  }
  // Wakes whoever sleeps on the word; no system call when nobody does.
  void Wake() {
    if (sleepers_.load() != 0) WakeAll();
  }
  // Sleeps until the word holds value or ended() is true; ended() turns true
  // only before a call to End.
  template <typename Ended>
  void SleepUntil(std::uint32_t value, Ended ended);
  // For ended() having turned true: every sleeper wakes and looks at it.
  void End();

 private:
  void WakeAll();

  std::atomic<std::uint32_t> word_{0};
  std::atomic<std::uint32_t> sleepers_{0};
#if defined(BREVIO_WAIT_WORD_FUTEX)
  // Sleeps while the word still holds seen.
  void WaitWhile(std::uint32_t seen);
#else
  std::mutex mutex_;
  std::condition_variable changed_;
#endif
};

#if defined(BREVIO_WAIT_WORD_FUTEX)

template <typename Ended>
void WaitWord::SleepUntil(std::uint32_t value, Ended ended) {
  // Counted before the word is looked at, and the setter stores before it
  // counts the sleepers: one of the two sees the other.
  sleepers_.fetch_add(1);
  for (;;) {
    const std::uint32_t seen = word_.load();
    if (seen == value || ended()) break;
    WaitWhile(seen);  // returns at once when the word has changed since
  }
  sleepers_.fetch_sub(1);
}

#else

template <typename Ended>
void WaitWord::SleepUntil(std::uint32_t value, Ended ended) {
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  changed_.wait(lock, [&] { return word_.load() == value || ended(); });
  sleepers_.fetch_sub(1);
}

#endif

}  // namespace brevio::cpp
