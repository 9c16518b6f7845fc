#include "service.h"

namespace brevio::gateway {

struct GatewayService::Decision {
  Outcome outcome;
  std::optional<ReplyValues> values;
  std::optional<LoginAnswer> login;
};

namespace {

Outcome Refused(AccountCheck check) {
  Outcome outcome;
  outcome.status = 'X';
  outcome.reason = std::string(AccountCheckReason(check));
  return outcome;
}

}  // namespace

GatewayService::GatewayService(OutcomeRules rules, std::optional<AccountBook> accounts,
                               RequestObserver& observer, Clock clock)
    : rules_(std::move(rules)),
      accounts_(std::move(accounts)),
      observer_(observer),
      clock_(std::move(clock)) {}

std::optional<SequencePlace> GatewayService::Advance(const Request& request,
                                                     ConnectionState& connection) {
  if (request.opens_sequence) {
    connection.in_sequence = true;
    connection.sequence_kind = request.kind;
    connection.sequence_count = request.seq_count;
    connection.sequence_no = 1;
  } else if (request.kind == RequestKind::short_form && connection.in_sequence) {
    ++connection.sequence_no;
  } else {
    return std::nullopt;
  }
  return SequencePlace{connection.sequence_no, connection.sequence_count};
}

void GatewayService::Decide(const Request& request, std::span<const std::uint8_t> record,
                            ConnectionState& connection, Decision& decision) {
  const bool short_form = request.kind == RequestKind::short_form;
  const std::string& user = short_form ? connection.account : request.user_id;
  if (request.opens_sequence) {
    connection.account = request.user_id;
    connection.account_check =
        accounts_ ? accounts_->Verify(user, PasswordOf(record)) : AccountCheck::accepted;
  }

  if (std::optional<Outcome> ruled = rules_.Decide(request, user)) {
    decision.outcome = std::move(*ruled);
  } else if (request.kind == RequestKind::login || request.kind == RequestKind::cash) {
    LoginAnswer answer;
    const AccountCheck check = !accounts_ ? AccountCheck::unknown_account
                               : request.kind == RequestKind::login
                                   ? accounts_->Login(user, PasswordOf(record), answer)
                                   : accounts_->Balance(user, answer);
    if (check != AccountCheck::accepted) {
      decision.outcome = Refused(check);
      return;
    }
    decision.values = answer.values;
    if (request.kind == RequestKind::login) decision.login = std::move(answer);
    return;
  } else if (accounts_) {
    AccountCheck check =
        short_form ? connection.account_check : accounts_->Verify(user, PasswordOf(record));
    std::int32_t credit_left = 0;
    if (check == AccountCheck::accepted) check = accounts_->Charge(user, credit_left);
    if (check != AccountCheck::accepted) decision.outcome = Refused(check);
  }

  if (!request.is_message()) return;
  if (decision.outcome.fault != Fault::none) return;
  if (decision.outcome.accepted()) ++connection.accepted;
  if (HasReplyValues(request.kind)) {
    decision.values = ReplyValues{connection.accepted, accounts_ ? accounts_->CreditOf(user) : 0};
  }
}

Exchange GatewayService::Handle(std::span<const std::uint8_t> record, ConnectionState& connection) {
  HandledRequest handled;
  handled.time = clock_();
  handled.number = ++requests_;
  handled.connection = connection.number;
  handled.listener = connection.listener;
  handled.request = ReadRequest(record);
  const Request& request = handled.request;
  handled.sequence = Advance(request, connection);

  Decision decision;
  Decide(request, record, connection, decision);

  Exchange exchange;
  exchange.outcome = decision.outcome;
  exchange.close_after = request.one_shot() || decision.outcome.fault == Fault::close;
  if (decision.outcome.fault == Fault::none) {
    Answer answer;
    answer.status = decision.outcome.status;
    answer.values = decision.values;
    answer.login = decision.login ? &*decision.login : nullptr;
    exchange.reply = BuildReply(record, request.kind, answer);
    const std::optional<SequencePlace>& place = handled.sequence;
    if (place && place->count == place->no) {
      const ReplyValues closing{connection.accepted,
                                accounts_ ? accounts_->CreditOf(connection.account) : 0};
      exchange.closing = BuildClosingRecord(connection.sequence_kind, closing);
      handled.closing = closing;
      handled.closing_raw = *exchange.closing;
      connection.in_sequence = false;
    }
  }

  handled.outcome = std::move(decision.outcome);
  handled.values = decision.values;
  handled.login = std::move(decision.login);
  handled.raw = WithoutPassword(record);
  {
    std::lock_guard lock(summary_mutex_);
    ++summary_.requests;
    ++summary_.outcomes[OutcomeName(handled.outcome)];
  }
  observer_.Handled(handled);
  exchange.handled = std::move(handled);
  return exchange;
}

void GatewayService::CountConnection() {
  std::lock_guard lock(summary_mutex_);
  ++summary_.connections;
}

Summary GatewayService::summary() const {
  std::lock_guard lock(summary_mutex_);
  return summary_;
}

}  // namespace brevio::gateway
