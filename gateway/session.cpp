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

// How much of the bytes at [begin, end) of a write went out, when written of them did.
Delivery Portion(std::size_t begin, std::size_t end, std::size_t written) {
  if (begin == end) return Delivery::not_meant;
  if (written >= end) return Delivery::sent;
  return written > begin ? Delivery::partial : Delivery::not_sent;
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

Connection::~Connection() {
  for (std::size_t i = next_; i < waiting_.size(); ++i) {
    HandledRequest& handled = waiting_[i].handled;
    if (!waiting_[i].reply.empty()) handled.reply_delivery = Delivery::not_sent;
    if (waiting_[i].closing) handled.closing_delivery = Delivery::not_sent;
    service_.Answered(handled);
  }
}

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

Connection::LastReply Connection::TakeLastReply() {
  Outgoing& last = waiting_.back();
  LastReply taken{last.due, std::move(last.reply), std::move(last.handled)};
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
  return WriteNow() && going_on;
}

bool Connection::WriteNow() {
  if (going_now_.empty()) return true;
  // The replies due at once leave together, in one write.
  std::size_t written = 0;
  const bool whole = outgoing_now_.empty() ||
                     socket_.WriteAll(outgoing_now_.data(), outgoing_now_.size(), written);
  outgoing_now_.clear();
  for (GoingNow& going : going_now_) {
    going.handled.reply_delivery = Portion(going.begin, going.reply_end, written);
    going.handled.closing_delivery = Portion(going.reply_end, going.end, written);
    service_.Answered(going.handled);
  }
  going_now_.clear();
  return whole;
}

bool Connection::Answer(std::span<const std::uint8_t> record, SteadyClock::time_point arrived) {
  Exchange exchange = service_.Handle(record, state_);
  if (exchange.outcome.fault == Fault::silence) {
    reading_ = Reading::silent;
    service_.Answered(exchange.handled);  // nothing goes out for it
    return true;
  }
  const SteadyClock::time_point due = times_.Due(arrived);
  if (exchange.close_after) reading_ = Reading::ended;
  // Due at once, whole, and nothing ahead of it: out it goes with the others of
  // this read, unqueued.
  if (next_ == waiting_.size() && due <= arrived && faults_.pieces <= 1) {
    const std::size_t begin = outgoing_now_.size();
    outgoing_now_.insert(outgoing_now_.end(), exchange.reply.begin(), exchange.reply.end());
    const std::size_t reply_end = outgoing_now_.size();
    if (const std::optional<Bytes>& closing = exchange.closing) {
      outgoing_now_.insert(outgoing_now_.end(), closing->begin(), closing->end());
    }
    going_now_.push_back(
        GoingNow{std::move(exchange.handled), begin, reply_end, outgoing_now_.size()});
    return !exchange.close_after;
  }
  Outgoing outgoing{due, std::move(exchange.reply), std::move(exchange.closing),
                    exchange.close_after, std::move(exchange.handled)};
  waiting_.push_back(std::move(outgoing));
  return true;
}

bool Connection::Send(Outgoing& outgoing) {
  HandledRequest& handled = outgoing.handled;
  bool whole = true;
  if (!outgoing.reply.empty()) {
    handled.reply_delivery = Write(outgoing.reply);
    whole = handled.reply_delivery == Delivery::sent;
  }
  if (outgoing.closing) {
    handled.closing_delivery = whole ? Write(*outgoing.closing) : Delivery::not_sent;
    whole = handled.closing_delivery == Delivery::sent;
  }
  service_.Answered(handled);
  return whole && !outgoing.end_after;
}

Delivery Connection::Write(const Bytes& bytes) {
  const std::size_t pieces = static_cast<std::size_t>(std::max(faults_.pieces, 1));
  const std::size_t piece = (bytes.size() + pieces - 1) / pieces;
  std::size_t done = 0;
  const auto cut = [&done] { return done > 0 ? Delivery::partial : Delivery::not_sent; };
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0 && stop_.WaitFor(faults_.piece_gap)) return cut();
    std::size_t written = 0;
    const bool ok =
        socket_.WriteAll(bytes.data() + at, std::min(piece, bytes.size() - at), written);
    done += written;
    if (!ok) return cut();
  }
  return Delivery::sent;
}

}  // namespace brevio::gateway
