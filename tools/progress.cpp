/*
 * Draws the progress line over itself with a carriage return: Update limits how often, Show works
 * out rate and time left.
 */
#include "progress.h"

#include "terminal.h"

namespace brevio::cli {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::FILE* out, std::size_t total)
    : out_(out),
      on_terminal_(IsTerminal(out)),
      total_(total),
      started_(std::chrono::steady_clock::now()) {}

void Progress::Update(std::size_t done) {
  if (!on_terminal_) return;
  last_ = done;
  const auto now = std::chrono::steady_clock::now();
  // The first count and the final one are drawn whatever the time; a count skipped here stays in
  // last_ for Finish to show.
  if (shown_ && now - drawn_ < kRedraw && done != total_) return;
  drawn_ = now;
  Show(done);
}

void Progress::Show(std::size_t done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::fprintf(out_, "\r%zu/%zu sent", done, total_);
  if (rate > 0) {
    // done must not exceed total_, as the subtraction is unsigned. With 300 left at 4 per second,
    // 75 seconds print as 1:15.
    const auto left = static_cast<long>(static_cast<double>(total_ - done) / rate + 0.5);
    std::fprintf(out_, ", %.0f per second, %ld:%02ld left", rate, left / 60, left % 60);
  }
  // Covers up to three characters left over from a longer line drawn before.
  std::fputs("   ", out_);
  std::fflush(out_);
  shown_ = true;
}

void Progress::Finish() {
  if (!shown_) return;
  Show(last_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace brevio::cli
