#include "session.h"

#include <algorithm>
#include <cstring>

#include "request.h"

namespace brevio::gateway {
namespace {

// The most replies a connection holds back before it stops reading; the client's
// further records wait in the socket meanwhile.
constexpr std::size_t kMostWaiting = 1024;

void DiscardUntilClosed(const net::ServerSocket& socket) {
  std::uint8_t discard[512];
  while (socket.Read(discard, sizeof discard) > 0) {
  }
}

// splitmix64: an even spread of draws from any seed, with no state beyond it.
std::uint64_t NextDraw(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

Connection::ReplyTimes::ReplyTimes(const WireFaults& faults, std::uint64_t connection)
    : delay_(faults.delay),
      jitter_us_(std::chrono::microseconds(faults.jitter).count()),
      draw_(connection ^
            static_cast<std::uint64_t>(SteadyClock::now().time_since_epoch().count())) {}

Connection::SteadyClock::time_point Connection::ReplyTimes::Due(SteadyClock::time_point arrived) {
  SteadyClock::time_point due = arrived + delay_;
  if (jitter_us_ > 0) {
    const auto span = static_cast<std::uint64_t>(jitter_us_) + 1;
    due += std::chrono::microseconds(static_cast<std::int64_t>(NextDraw(draw_) % span));
  }
  last_ = std::max(last_, due);
  return last_;
}

Connection::Connection(GatewayService& service, const WireFaults& faults, const StopFlag& stop,
                       const net::ServerSocket& socket, ConnectionState state)
    : service_(service),
      faults_(faults),
      stop_(stop),
      socket_(socket),
      state_(std::move(state)),
      times_(faults, state_.number) {}

Connection::Left Connection::ServeArrived() {
  if (faults_.pieces > 1) return Left::the_rest;
  const long count = socket_.ReadArrived(input_, sizeof input_);
  if (count <= 0) return Left::the_rest;  // nothing yet, or the end, which Serve finds again
  filled_ = static_cast<std::size_t>(count);
  if (!AnswerInput(SteadyClock::now())) return Left::nothing;
  if (reading_ != Reading::ended) return Left::the_rest;
  if (next_ == waiting_.size()) return Left::nothing;
  const Outgoing& last = waiting_.back();
  return waiting_.size() - next_ == 1 && last.end_after && !last.closing ? Left::last_reply
                                                                         : Left::the_rest;
}

std::pair<Connection::SteadyClock::time_point, Bytes> Connection::TakeLastReply() {
  Outgoing& last = waiting_.back();
  std::pair<SteadyClock::time_point, Bytes> taken{last.due, std::move(last.reply)};
  waiting_.clear();
  next_ = 0;
  return taken;
}

void Connection::Serve() {
  while (!stop_.raised()) {
    if (next_ < waiting_.size()) {
      const SteadyClock::time_point now = SteadyClock::now();
      const SteadyClock::time_point due = waiting_[next_].due;
      if (due <= now) {
        if (!Send(waiting_[next_++])) return;
        // Sent replies leave the front now and then, which keeps memory flat.
        if (next_ == waiting_.size() || next_ >= kMostWaiting) {
          waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(next_));
          next_ = 0;
        }
        continue;
      }
      const auto wait = std::chrono::ceil<std::chrono::microseconds>(due - now);
      if (peer_closed_ || waiting_.size() - next_ >= kMostWaiting) {
        if (stop_.WaitFor(wait)) return;
        continue;
      }
      // Waits on the socket, which Stop shuts down: what the client sends meanwhile
      // is read at once.
      if (!socket_.WaitReadable(wait)) continue;
      if (reading_ != Reading::on) {
        if (!DiscardArrived()) return;
        continue;
      }
    } else if (reading_ == Reading::silent) {
      DiscardUntilClosed(socket_);
      return;
    } else if (reading_ == Reading::ended) {
      return;
    }
    if (!ReadMore()) return;
  }
}

bool Connection::ReadMore() {
  const long count = socket_.Read(input_ + filled_, sizeof input_ - filled_);
  if (count < 0) return false;
  if (count == 0) {
    reading_ = Reading::ended;  // the replies still due go out
    peer_closed_ = true;
    return true;
  }
  filled_ += static_cast<std::size_t>(count);
  return AnswerInput(SteadyClock::now());
}

bool Connection::DiscardArrived() {
  std::uint8_t discard[512];
  const long count = socket_.Read(discard, sizeof discard);
  peer_closed_ = count == 0;
  return count >= 0;
}

bool Connection::AnswerInput(SteadyClock::time_point arrived) {
  std::size_t at = 0;
  bool going_on = true;
  // The first two bytes tell a GatewayRecord, which begins with its kind code,
  // from a ShortRecord, which begins with a number.
  while (going_on && reading_ == Reading::on && filled_ - at >= 2) {
    const std::size_t size = RecordSize(KindOf(input_[at], input_[at + 1]));
    if (filled_ - at < size) break;
    going_on = Answer(std::span<const std::uint8_t>(input_ + at, size), arrived);
    at += size;
  }
  if (!going_on || reading_ != Reading::on) at = filled_;  // nothing behind the last answer is read
  std::memmove(input_, input_ + at, filled_ - at);
  filled_ -= at;
  // The replies due at once leave together, in one write.
  if (!outgoing_now_.empty()) {
    const bool written = socket_.WriteAll(outgoing_now_.data(), outgoing_now_.size());
    outgoing_now_.clear();
    if (!written) return false;
  }
  return going_on;
}

bool Connection::Answer(std::span<const std::uint8_t> record, SteadyClock::time_point arrived) {
  Exchange exchange = service_.Handle(record, state_);
  if (exchange.outcome.fault == Fault::silence) {
    reading_ = Reading::silent;
    return true;
  }
  const SteadyClock::time_point due = times_.Due(arrived);
  if (exchange.close_after) reading_ = Reading::ended;
  // Due at once, whole, and nothing ahead of it: out it goes with the others of
  // this read, unqueued.
  if (next_ == waiting_.size() && due <= arrived && faults_.pieces <= 1) {
    outgoing_now_.insert(outgoing_now_.end(), exchange.reply.begin(), exchange.reply.end());
    if (const std::optional<Bytes>& closing = exchange.closing) {
      outgoing_now_.insert(outgoing_now_.end(), closing->begin(), closing->end());
    }
    return !exchange.close_after;
  }
  Outgoing outgoing{due, std::move(exchange.reply), std::move(exchange.closing),
                    exchange.close_after};
  waiting_.push_back(std::move(outgoing));
  return true;
}

bool Connection::Send(const Outgoing& outgoing) {
  if (!outgoing.reply.empty() && !Write(outgoing.reply)) return false;
  if (outgoing.closing && !Write(*outgoing.closing)) return false;
  return !outgoing.end_after;
}

bool Connection::Write(const Bytes& bytes) {
  const std::size_t pieces = static_cast<std::size_t>(std::max(faults_.pieces, 1));
  const std::size_t piece = (bytes.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0 && stop_.WaitFor(faults_.piece_gap)) return false;
    if (!socket_.WriteAll(bytes.data() + at, std::min(piece, bytes.size() - at))) return false;
  }
  return true;
}

}  // namespace brevio::gateway
