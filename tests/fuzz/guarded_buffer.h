// A caller's out-buffer of exactly the size brevio.h promises, between guard bytes:
// a write past either end changes a guard, which Intact() reports. Under
// AddressSanitizer the guards are poisoned too, so such a write stops at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVIO_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BREVIO_FUZZ_ASAN 1
#endif
#if defined(BREVIO_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace brevio::fuzzing {

template <typename T>
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuard = 32;
  static constexpr std::uint8_t kGuardByte = 0xA5;

  // count elements of T, each filled with fill.
  explicit GuardedBuffer(std::size_t count, T fill = T{})
      : count_(count), bytes_(kGuard + count * sizeof(T) + kGuard, kGuardByte) {
    std::fill_n(get(), count_, fill);
    Poison(true);
  }
  ~GuardedBuffer() { Poison(false); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  T* get() { return reinterpret_cast<T*>(bytes_.data() + kGuard); }
  std::size_t size() const { return count_; }

  // For a text output: not written at all (every element still fill), or a text
  // that ends within the buffer; and nothing written past it either way.
  bool HoldsTextOrNothing(T fill) {
    const T* text = get();
    const bool unwritten = std::all_of(text, text + count_, [fill](T c) { return c == fill; });
    return Intact() && (unwritten || std::find(text, text + count_, T{}) != text + count_);
  }

  bool Intact() {
    Poison(false);
    const std::size_t after = kGuard + count_ * sizeof(T);
    const bool intact =
        std::all_of(bytes_.begin(), bytes_.begin() + kGuard, IsGuard) &&
        std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(after), bytes_.end(), IsGuard);
    Poison(true);
    return intact;
  }

 private:
  static bool IsGuard(std::uint8_t byte) { return byte == kGuardByte; }

  void Poison([[maybe_unused]] bool on) {
#if defined(BREVIO_FUZZ_ASAN)
    std::uint8_t* front = bytes_.data();
    std::uint8_t* back = bytes_.data() + kGuard + count_ * sizeof(T);
    if (on) {
      ASAN_POISON_MEMORY_REGION(front, kGuard);
      ASAN_POISON_MEMORY_REGION(back, kGuard);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(front, kGuard);
      ASAN_UNPOISON_MEMORY_REGION(back, kGuard);
    }
#endif
  }

  std::size_t count_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace brevio::fuzzing
