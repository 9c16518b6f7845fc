#include "wait_word.h"

#if defined(BREVIO_WAIT_WORD_FUTEX)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

namespace brevio::cpp {

#if defined(BREVIO_WAIT_WORD_FUTEX)

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex is the atomic word itself");

namespace {

long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, nullptr,
                 nullptr, 0);
}

}  // namespace

void WaitWord::WaitWhile(std::uint32_t seen) { Futex(word_, FUTEX_WAIT_PRIVATE, seen); }

void WaitWord::WakeAll() { Futex(word_, FUTEX_WAKE_PRIVATE, INT_MAX); }

void WaitWord::End() {
  // A sleeper about to wait on the value it saw before ended() turned true
  // finds the word changed and looks again.
  word_.fetch_add(1);
  WakeAll();
}

#else

void WaitWord::WakeAll() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void WaitWord::End() { WakeAll(); }

#endif

}  // namespace brevio::cpp
