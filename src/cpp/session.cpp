// Session: a held connection numbering a sequence of messages, over the same
// connect, send and close as SMSConnect, SMSSend and SMSClose.
#include "brevio/brevio.hpp"
#include "client_state.h"
#include "message_texts.h"
#include "records/message_records.h"
#include "send/held_send.h"
#include "transport/held_session.h"

namespace brevio {

Session Client::OpenSession(const Account& account, std::int32_t count, Content content) const {
  return Session(state_, account, count, content);
}

Session::Session(std::shared_ptr<const detail::ClientState> state, const Account& account,
                 std::int32_t count, Content content)
    : state_(std::move(state)), count_(count), content_(content) {
  const cpp::FormLimits& form =
      content == Content::scrambled ? cpp::limits::kScrambled : cpp::limits::kCommon;
  cpp::FieldTexts texts = state_->Texts();
  records::Account taken;
  if (!cpp::TakeAccount(texts, account, form, taken)) {
    opened_ = texts.failure();
    return;
  }
  user_id_ = taken.user_id;
  password_ = taken.password;
  user_code_ = taken.user_code;
  user_extra_ = taken.user_extra;
  // The full form of a scrambled sequence has room for 5 characters of the count.
  if (count < 1 || (content == Content::scrambled && !records::FitsSecretAuxText(count))) {
    opened_ = {Outcome::bad_setting, std::nullopt,
               std::string("count ") + std::to_string(count) + " is not 1 to " +
                   (content == Content::scrambled ? "99999" : "2147483647")};
    return;
  }
  if (transport::OpenHeldConnection(state_->core, connection_) != 0) {
    opened_ = {Outcome::socket_library, std::nullopt, {}};
    return;
  }
  open_ = true;  // the socket library is started, with or without a connection
  opened_ = connection_ == -1 ? Result{Outcome::connect_failed, std::nullopt, {}}
                              : Result{Outcome::accepted, std::nullopt, {}};
}

Session::Session(Session&& other) noexcept { *this = std::move(other); }

Session& Session::operator=(Session&& other) noexcept {
  if (this == &other) return *this;
  Close();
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
  other.open_ = false;
  other.connection_ = -1;
  return *this;
}

Session::~Session() { Close(); }

bool Session::connected() const noexcept { return open_ && connection_ != -1; }

void Session::Close() noexcept {
  if (!open_) return;
  open_ = false;
  transport::CloseHeldConnection(state_->core, connection_);
  connection_ = -1;
}

SessionResult Session::Send(const Message& message) {
  SessionResult result;
  result.seq_no = next_;
  if (!connected() || next_ > count_) return result;
  const bool full = next_ == 1;
  const bool scrambled = content_ == Content::scrambled;
  const cpp::FormLimits& form =
      full ? (scrambled ? cpp::limits::kScrambled : cpp::limits::kCommon)
           : (scrambled ? cpp::limits::kScrambledShort : cpp::limits::kShort);
  cpp::FieldTexts texts = state_->Texts();
  records::MessageFields fields;
  fields.account = {user_id_.c_str(), password_.c_str(), user_code_.c_str(), user_extra_.c_str()};
  if (!cpp::TakeMessage(texts, message, form, fields)) {
    static_cast<Result&>(result) = texts.failure();
    return result;
  }
  send::ReplyValues values;
  ReplyStatus status;
  const ResultCode code = send::SendOverConnection(
      state_->core, connection_, count_, next_, fields,
      scrambled ? send::Content::scrambled : send::Content::plain, values, &status);
  static_cast<Result&>(result) = state_->Done(cpp::HeldOutcome(code, status));
  result.values = {values.value1, values.value2};
  result.closing = next_ == count_;
  if (result.closing) closing_ = result.values;
  ++next_;
  return result;
}

}  // namespace brevio
