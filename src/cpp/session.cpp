// Session: a held connection numbering a sequence of messages, over the same
// connect, send and close as SMSConnect, SMSSend and SMSClose.
#include <utility>

#include "brevio/brevio.hpp"
#include "client_state.h"
#include "held_window.h"
#include "message_texts.h"
#include "records/message_records.h"
#include "send/held_send.h"
#include "transport/held_session.h"

namespace brevio {

Session Client::OpenSession(const Account& account, std::int32_t count, Content content,
                            const SessionOptions& options) const {
  return Session(state_, account, count, content, options);
}

// Opening does not throw for a bad setting or a failed connection; the outcome goes to opened_.
// The returns before open_ is set leave nothing to close.
Session::Session(std::shared_ptr<const detail::ClientState> state, const Account& account,
                 std::int32_t count, Content content, SessionOptions options)
    : state_(std::move(state)), count_(count), content_(content), options_(std::move(options)) {
  const cpp::FormLimits& form =
      content == Content::secret ? cpp::limits::kScrambled : cpp::limits::kCommon;
  cpp::FieldTexts texts = state_->Texts();
  records::Account taken;
  if (!cpp::TakeAccount(texts, account, form, taken)) {
    opened_ = texts.failure();
    return;
  }
  // The session keeps its own copies, because texts and taken end with this constructor while
  // PostOne needs the account again for each message.
  user_id_ = taken.user_id;
  password_ = taken.password;
  user_code_ = taken.user_code;
  user_extra_ = taken.user_extra;
  // The full form of a scrambled sequence has room for 5 characters of the count.
  if (count < 1 || (content == Content::secret && !records::FitsSecretAuxText(count))) {
    opened_ = {Outcome::bad_setting, std::nullopt,
               std::string("count ") + std::to_string(count) + " is not 1 to " +
                   (content == Content::secret ? "99999" : "2147483647")};
    return;
  }
  if (options_.window < 1 || options_.window > kMaxSessionWindow) {
    opened_ = {Outcome::bad_setting, std::nullopt,
               std::string("window ") + std::to_string(options_.window) + " is not 1 to " +
                   std::to_string(kMaxSessionWindow)};
    return;
  }
  if (transport::OpenHeldConnection(state_->core, connection_) != 0) {
    opened_ = {Outcome::socket_library, std::nullopt, {}};
    return;
  }
  open_ = true;  // the socket library is started, with or without a connection
  // A window of 1 creates no HeldWindow, and PostOne then waits for each reply before it returns.
  if (options_.window > 1) {
    window_ = std::make_unique<detail::HeldWindow>(static_cast<std::size_t>(options_.window),
                                                   options_.check_echo);
    // Without it the second record of a window waits for the first one's
    // acknowledgement, which the gateway delays while it has no reply to send.
    if (connection_ != -1) state_->core.sockets->SetNoDelay(connection_);
  }
  // A failed connection leaves open_ true and connection_ at -1, so connected() is false but
  // closing still goes through CloseHeldConnection.
  opened_ = connection_ == -1 ? state_->Done({Outcome::connect_failed, std::nullopt, {}}, true)
                              : Result{Outcome::accepted, std::nullopt, {}};
}

// Assignment calls Release first, so this relies on open_ starting out false.
Session::Session(Session&& other) noexcept { *this = std::move(other); }

Session& Session::operator=(Session&& other) noexcept {
  // Without this check, Release would close the very connection that is to be kept.
  if (this == &other) return *this;
  Release();
  state_ = std::move(other.state_);
  user_id_ = std::move(other.user_id_);
  password_ = std::move(other.password_);
  user_code_ = std::move(other.user_code_);
  user_extra_ = std::move(other.user_extra_);
  connection_ = other.connection_;
  open_ = other.open_;
  count_ = other.count_;
  next_ = other.next_;
  content_ = other.content_;
  opened_ = std::move(other.opened_);
  closing_ = other.closing_;
  options_ = std::move(other.options_);
  window_ = std::move(other.window_);
  awaited_ = other.awaited_;
  awaited_result_ = std::move(other.awaited_result_);
  thrown_ = std::move(other.thrown_);
  // Release has just set quiet_ on this object; unless it is overwritten, the session moved in
  // would refuse to send and would not call on_result.
  quiet_ = other.quiet_;
  // The connection now has one owner, so the source's destructor must find nothing to close.
  other.open_ = false;
  other.connection_ = -1;
  return *this;
}

Session::~Session() { Release(); }

bool Session::connected() const noexcept { return open_ && connection_ != -1; }

void Session::Close() {
  if (!open_) return;
  // The replies are read while open_ is still true, since FlushReplies does nothing once it is
  // false. Rethrow comes last, so an exception from on_result reaches the caller with the
  // connection already closed.
  FlushReplies();
  open_ = false;
  transport::CloseHeldConnection(state_->core, connection_);
  connection_ = -1;
  Rethrow();
}

void Session::Release() noexcept {
  // Set before the flush, so that outstanding replies are read without calling on_result from a
  // destructor or a move.
  quiet_ = true;
  if (!open_) return;
  FlushReplies();
  open_ = false;
  transport::CloseHeldConnection(state_->core, connection_);
  connection_ = -1;
}

void Session::Deliver(const SessionResult& result) {
  if (result.closing) closing_ = result.values;
  if (result.seq_no == awaited_) awaited_result_ = result;
  if (!options_.on_result || quiet_) return;
  try {
    options_.on_result(result);
  } catch (...) {
    // The exception is kept for Rethrow, because Deliver also runs inside the noexcept
    // FlushReplies, where letting it out would end the program. From here on quiet_ stops further
    // callbacks and makes PostOne refuse new messages.
    thrown_ = std::current_exception();
    quiet_ = true;
  }
}

void Session::Rethrow() {
  if (!thrown_) return;
  // Outstanding replies are read before throwing. The exchange then clears thrown_, so the same
  // exception is not thrown twice.
  FlushReplies();
  std::rethrow_exception(std::exchange(thrown_, nullptr));
}

SessionResult Session::Send(const Message& message) {
  // Deliver copies the result with this number into awaited_result_. If 2 and 3 are outstanding
  // when 4 is sent, the flush delivers 2, 3 and 4, and only 4 is returned here.
  awaited_ = next_;
  awaited_result_ = SessionResult{};
  awaited_result_.seq_no = next_;
  Result why;
  if (Post(message, &why) == 0) {
    static_cast<Result&>(awaited_result_) = std::move(why);
  } else {
    Flush();
  }
  awaited_ = 0;
  return std::move(awaited_result_);
}

std::int32_t Session::Post(const Message& message, Result* why) {
  const std::int32_t seq_no = PostOne(message, why);
  Rethrow();
  return seq_no;
}

// Returns the number given to the message, or 0 when it is refused. A refusal leaves next_ as it
// was, so the sequence gets no gap.
std::int32_t Session::PostOne(const Message& message, Result* why) {
  const auto refuse = [why](Result reason) {
    if (why != nullptr) *why = std::move(reason);
    return 0;
  };
  if (!connected() || next_ > count_ || (window_ && window_->ended()) || quiet_) {
    return refuse({});
  }
  if (options_.stop.stop_requested()) {
    return refuse({Outcome::not_attempted, std::nullopt, "stopped on request"});
  }
  // The first message goes in the full form and later ones in the short form, each with its own
  // field limits.
  const bool full = next_ == 1;
  const bool scrambled = content_ == Content::secret;
  const cpp::FormLimits& form =
      full ? (scrambled ? cpp::limits::kScrambled : cpp::limits::kCommon)
           : (scrambled ? cpp::limits::kScrambledShort : cpp::limits::kShort);
  cpp::FieldTexts texts = state_->Texts();
  records::MessageFields fields;
  fields.account = {user_id_.c_str(), password_.c_str(), user_code_.c_str(), user_extra_.c_str()};
  if (!cpp::TakeMessage(texts, message, form, fields)) return refuse(texts.failure());
  const send::Content wire = scrambled ? send::Content::scrambled : send::Content::plain;
  // A full window makes room by reading its oldest reply: with 5, 6 and 7 outstanding in a window
  // of 3, message 8 first waits for the reply to 5. That reply can end the window, and then the
  // message is refused.
  if (window_ && window_->full()) {
    Deliver(window_->ReadOldest(*state_, connection_));
    if (window_->ended()) {
      FlushReplies();
      return refuse({});
    }
  }
  // From here the number is spent, even if sending fails, and the failure is reported through
  // Deliver.
  const std::int32_t seq_no = next_++;

  if (!window_) {
    send::ReplyValues values;
    ReplyStatus status;
    bool closed = false;
    const ResultCode code = send::SendOverConnection(state_->core, connection_, count_, seq_no,
                                                     fields, wire, values, &status, &closed);
    SessionResult result;
    static_cast<Result&>(result) = state_->Done(cpp::HeldOutcome(code, status), true);
    result.seq_no = seq_no;
    result.values = {values.value1, values.value2};
    result.closing = closed;
    Deliver(result);
    return seq_no;
  }

  send::HeldRequest request = send::BuildHeldRequest(state_->core, count_, seq_no, fields, wire);
  if (window_->Send(*state_, connection_, seq_no, seq_no == count_, request, fields.dest)) {
    // After the last message the remaining replies are read at once, with no need for a separate
    // Flush.
    if (seq_no == count_) FlushReplies();
    return seq_no;
  }
  // Not sent: the messages before it still get their replies, in order.
  FlushReplies();
  Deliver(detail::HeldWindow::NotSent(*state_, seq_no, request, fields.dest));
  return seq_no;
}

void Session::Flush() {
  FlushReplies();
  Rethrow();
}

void Session::FlushReplies() noexcept {
  // The loop relies on ReadOldest taking one entry off the window at each call, also when reading
  // fails.
  if (!window_ || !open_) return;
  while (!window_->empty()) Deliver(window_->ReadOldest(*state_, connection_));
}

}  // namespace brevio
