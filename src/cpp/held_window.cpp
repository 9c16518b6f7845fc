/*
 * Keeps several requests on their way over one held connection and pairs the replies with them in
 * order. Send stores a request in the next free place of a ring and adds the bytes expected back
 * to owed_; ReadOldest frees the oldest place and reads its reply through Take, which uses owed_
 * to bound each receive. The caller must make sure there is room before Send and a message in
 * flight before ReadOldest, as neither tests for it.
 */
#include "held_window.h"

#include <algorithm>
#include <cstring>

#include "records/record_layout.h"
#include "transport/held_connection.h"

namespace brevio::detail {
namespace {

// Answered and unsent messages both end here, so each gets its log line and result in the same
// way.
SessionResult Finished(const ClientState& state, std::int32_t seq_no, ResultCode code,
                       const ReplyStatus& status, const records::NumberParts& dest,
                       const send::HeldRequest& request, bool closing) {
  send::ReplyValues values;
  send::FinishHeldSend(state.core, code, dest, request, values);
  SessionResult result;
  static_cast<Result&>(result) = state.Done(cpp::HeldOutcome(code, status), true);
  result.seq_no = seq_no;
  result.values = {values.value1, values.value2};
  result.closing = closing;
  return result;
}

// The destination's three parts lie side by side in both forms.
constexpr std::size_t kFullDestStart = records::common::dest_no1.offset;
constexpr std::size_t kFullDestEnd =
    records::common::dest_no3.offset + records::common::dest_no3.width;
constexpr std::size_t kShortDestStart = records::short_form::dest_no1.offset;
constexpr std::size_t kShortDestEnd =
    records::short_form::dest_no3.offset + records::short_form::dest_no3.width;

}  // namespace

HeldWindow::Echo HeldWindow::EchoOf(const send::HeldRequest& request) {
  Echo echo;
  auto out = echo.bytes.begin();
  if (request.full) {
    const auto kind = request.buffer.begin() + records::common::kind.offset;
    // std::copy does not check the room in the echo: kind and destination together must fit its 16
    // bytes.
    out = std::copy(kind, kind + records::common::kind.width, out);
    out = std::copy(request.buffer.begin() + kFullDestStart, request.buffer.begin() + kFullDestEnd,
                    out);
  } else {
    out = std::copy(request.short_form.begin() + kShortDestStart,
                    request.short_form.begin() + kShortDestEnd, out);
  }
  echo.size = static_cast<std::size_t>(out - echo.bytes.begin());
  return echo;
}

bool HeldWindow::Echoes(const send::HeldRequest& reply, const Echo& echo) {
  // The size kept with the request bounds the comparison, so the unused bytes behind a shorter
  // echo do not count.
  return std::equal(echo.bytes.begin(), echo.bytes.begin() + static_cast<std::ptrdiff_t>(echo.size),
                    EchoOf(reply).bytes.begin());
}

bool HeldWindow::Send(const ClientState& state, std::int32_t connection, std::int32_t seq_no,
                      bool closing, const send::HeldRequest& request,
                      const records::NumberParts& dest) {
  // The request goes out of its place in the window, which its reply then fills.
  InFlight& entry = entries_[(head_ + used_) % entries_.size()];
  // The place wraps around the ring: with 4 places, head_ 3 and used_ 2 it is (3 + 2) % 4 = 1.
  entry.request = request;
  if (!send::SendHeldRequest(state.core, connection, entry.request)) {
    // used_ has not moved, so the failed message is not in flight and gets its result from
    // NotSent. Replies to earlier messages can still be read, as ended_ does not stop ReadOldest.
    ended_ = true;
    return false;
  }
  // A reply is as long as its request's form, but the closing record has the full buffer's size
  // even after a short form.
  owed_ += entry.request.full ? entry.request.buffer.size() : entry.request.short_form.size();
  if (closing) owed_ += entry.request.buffer.size();
  entry.seq_no = seq_no;
  entry.closing = closing;
  // Kept apart from the request, whose place the reply will overwrite.
  if (check_echo_) entry.echo = EchoOf(request);
  // Copies the number parts, so the caller's strings need not last until the reply is read.
  entry.dest[0].assign(dest.first);
  entry.dest[1].assign(dest.second);
  entry.dest[2].assign(dest.third);
  ++used_;
  return true;
}

bool HeldWindow::Take(const ClientState& state, std::int32_t connection, std::uint8_t* out,
                      std::size_t size) {
  std::size_t have = arrived_to_ - arrived_from_;
  if (have < size) {
    // What has arrived moves to the front, and the rest of what is owed may come
    // behind it in one call.
    std::memmove(arrived_.data(), arrived_.data() + arrived_from_, have);
    arrived_from_ = 0;
    int received = 0;
    // Asks for at least what this read lacks and at most what is still owed. With size 100, owed_
    // 300 and 20 bytes on hand, that is at least 80 and at most 280. The buffer holds one record
    // more than the window, which leaves room for the closing record.
    transport::ReceiveAtLeast(*state.core.sockets, connection, arrived_.data() + have,
                              static_cast<int>(size - have), static_cast<int>(owed_ - have),
                              transport::HeldLimits(state.core), &received);
    have += static_cast<std::size_t>(received);
    arrived_to_ = have;
  }
  // When too little came, the part that did is still handed over and counted off, and the false
  // result tells the caller.
  const std::size_t taken = std::min(have, size);
  std::memcpy(out, arrived_.data() + arrived_from_, taken);
  arrived_from_ += taken;
  owed_ -= taken;
  return taken == size;
}

SessionResult HeldWindow::ReadOldest(const ClientState& state, std::int32_t connection) {
  InFlight& entry = entries_[head_];
  // The place is given up before its reply is read, but entry stays usable because only a later
  // Send writes a new request there.
  head_ = (head_ + 1) % entries_.size();
  --used_;
  ReplyStatus status;
  ResultCode code = BREVIO_RECEIVE_INCOMPLETE;
  // Once one reply has failed, this skips the socket and the code stays at its starting value, so
  // every later message comes out as receive_failed.
  if (!unanswered_) {
    const std::span<std::uint8_t> reply = send::ClearedReply(entry.request);
    code = send::HeldReplyResult(entry.request, Take(state, connection, reply.data(), reply.size()),
                                 &status);
    // A reply that does not repeat its request is some other message's, or bytes
    // out of place: neither this message nor any later one can be told apart.
    if (check_echo_ && code != BREVIO_RECEIVE_INCOMPLETE && !Echoes(entry.request, entry.echo)) {
      code = BREVIO_RECEIVE_INCOMPLETE;
      status.reset();
    }
    unanswered_ = code == BREVIO_RECEIVE_INCOMPLETE;
  }
  // Keeps an end already set by a failed Send. unanswered_ is the stricter flag, as it stops
  // reading as well as sending.
  ended_ = ended_ || unanswered_;
  // The closing values come only from a closing record that arrived whole.
  const bool closing =
      entry.closing && !unanswered_ &&
      Take(state, connection, entry.request.buffer.data(), entry.request.buffer.size());
  // A closing record read above has replaced the buffer's contents, which is why code and status
  // were taken from the reply first.
  const records::NumberParts dest{entry.dest[0].c_str(), entry.dest[1].c_str(),
                                  entry.dest[2].c_str()};
  return Finished(state, entry.seq_no, code, status, dest, entry.request, closing);
}

SessionResult HeldWindow::NotSent(const ClientState& state, std::int32_t seq_no,
                                  const send::HeldRequest& request,
                                  const records::NumberParts& dest) {
  // With no status, HeldOutcome turns this code into send_failed. No window state is involved, so
  // the ring and owed_ stay as they are.
  return Finished(state, seq_no, BREVIO_SEND_INCOMPLETE, std::nullopt, dest, request, false);
}

}  // namespace brevio::detail
