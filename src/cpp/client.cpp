// Client: the one-shot sends and the account queries over the library's own
// operations, with the client's settings.
#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "brevio/brevio.hpp"
#include "client_state.h"
#include "message_texts.h"
#include "send/unit_send.h"
#include "send/url_send.h"

namespace brevio {

using cpp::FieldTexts;
namespace limits = cpp::limits;

// The state is built in place and never moved, which keeps the pointers that ClientState holds
// into its own settings valid. It is const, so every holder of the pointer reads the same
// settings.
Client::Client(Settings settings)
    : state_(std::make_shared<const detail::ClientState>(std::move(settings))) {}

// The reference points into the shared state and is valid only while something still holds that
// state.
const Settings& Client::settings() const noexcept { return state_->settings; }

namespace {

// Tells SendOne which function reads the result code, since held and direct calls report failures
// with different codes. It also decides whether a failed connection may name the secondary host.
enum class Transport { held, direct };

// Takes the account and the message for form, and sends them with send, one of
// the library's single sends, which returns its result code and puts the reply's
// status byte where it is told.
template <typename Send>
Result SendOne(const detail::ClientState& state, const Account& account, const Message& message,
               const cpp::FormLimits& form, Transport transport, Send send) {
  FieldTexts texts = state.Texts();
  records::MessageFields fields;
  const char* url = "";
  // The account is taken first, and its failure skips the message. A form whose url limit is 0,
  // such as kCommon, passes a null slot, and url then stays the empty string.
  if (!cpp::TakeAccount(texts, account, form, fields.account) ||
      !cpp::TakeMessage(texts, message, form, fields, form.url > 0 ? &url : nullptr)) {
    return texts.failure();
  }
  ReplyStatus status;
  // status begins empty and gets a value only from a reply, which is how the outcome functions
  // tell an answered send from a transport failure.
  const ResultCode code = send(fields, url, &status);
  const bool held = transport == Transport::held;
  return state.Done(held ? cpp::HeldOutcome(code, status) : cpp::DirectOutcome(code, status), held);
}

}  // namespace

Result Client::SendUnit(const Account& account, const Message& message) const {
  return SendOne(*state_, account, message, limits::kCommon, Transport::held,
                 [&](const records::MessageFields& fields, const char*, ReplyStatus* status) {
                   return send::UnitSend(state_->core, fields, status);
                 });
}

// The scrambled form travels by the direct exchange, so its tag must be direct: read as a held
// code, the same failure could come out as another outcome.
Result Client::SendUnitSecret(const Account& account, const Message& message) const {
  return SendOne(*state_, account, message, limits::kScrambled, Transport::direct,
                 [&](const records::MessageFields& fields, const char*, ReplyStatus* status) {
                   return send::UnitSendSecret(state_->core, fields, status);
                 });
}

// kUrlUnit has a url limit above 0, so SendOne fills url here, where the two sends above ignore
// it.
Result Client::SendUrl(const Account& account, const Message& message) const {
  return SendOne(*state_, account, message, limits::kUrlUnit, Transport::held,
                 [&](const records::MessageFields& fields, const char* url, ReplyStatus* status) {
                   return send::UrlUnitSend(state_->core, fields, url, status);
                 });
}

LoginResult Client::Login(const Account& account) const {
  FieldTexts texts = state_->Texts();
  const char* user_id = texts.Take(account.user_id, "user_id", records::common::user_id.capacity);
  const char* password =
      texts.Take(account.password, "password", records::common::password.capacity);
  LoginResult result;
  // Both texts are taken before this one check, so a failure in either ends the call before a
  // query is built.
  if (texts.failed()) {
    static_cast<Result&>(result) = texts.failure();
    return result;
  }
  std::optional<records::LoginAnswer> answer;
  ReplyStatus status;
  const ResultCode code = account::UserLogin(state_->core, user_id, password, answer, &status);
  // The cast assigns the Result part alone and leaves the answer members at their defaults until a
  // reply of 'O' fills them.
  static_cast<Result&>(result) = state_->Done(cpp::DirectOutcome(code, status));
  // On any answer but 'O' the answer holds the password as given, not an answer.
  if (answer && status == 'O') {
    result.text_answer = cpp::FromCp949(state_->settings.encoding, answer->text.view());
    result.no1 = answer->no1.view();
    result.no2 = answer->no2.view();
    result.no3 = answer->no3.view();
    result.values = {answer->values.value1, answer->values.value2};
  }
  return result;
}

BalanceResult Client::Balance(const Account& account, std::uint8_t query_code) const {
  FieldTexts texts = state_->Texts();
  const char* user_id = texts.Take(account.user_id, "user_id", records::common::user_id.capacity);
  const char* user_code =
      texts.Take(account.user_code, "user_code", records::common::user_code.capacity);
  BalanceResult result;
  if (texts.failed()) {
    static_cast<Result&>(result) = texts.failure();
    return result;
  }
  std::optional<records::ReplyValues> balance;
  ReplyStatus status;
  // query_code is a single byte, so the wider parameter receives 0 to 255.
  const ResultCode code =
      account::UserCashCheck(state_->core, user_id, user_code, query_code, balance, &status);
  static_cast<Result&>(result) = state_->Done(cpp::DirectOutcome(code, status));
  // Unlike Login, this needs no test for 'O': UserCashCheck already gives zeros for any other
  // status. A reply of 'X' thus yields refused with both values 0, while a failed exchange leaves
  // balance empty and the values untouched.
  if (balance) result.values = {balance->value1, balance->value2};
  return result;
}

}  // namespace brevio
