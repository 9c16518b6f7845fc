// The gateway's behaviour, apart from sockets: for each request that arrives on a
// connection, what to answer, whether a closing record follows, and what goes into
// the journal. Thread-safe; each connection brings its own ConnectionState.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "accounts.h"
#include "handled_request.h"
#include "outcome_rules.h"
#include "reply.h"

namespace brevio::gateway {

// Sees every request twice: once it is decided, before its reply is sent
// (Handled), and once its reply has gone out whole, in part or not at all
// (Answered, with reply_delivery and closing_delivery set). Answered comes for
// every request, on a connection in the order of the requests, at the latest
// when the gateway stops; it is called on the connection's thread after the
// write, never while a write waits.
class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  virtual void Handled(const HandledRequest& /*handled*/) {}
  virtual void Answered(const HandledRequest& /*handled*/) {}
};

// What a held connection remembers between its records.
struct ConnectionState {
  std::uint64_t number = 0;
  std::string listener;
  // The sequence opened by the last full form: its kind, count and position.
  RequestKind sequence_kind = RequestKind::held;
  std::optional<std::int32_t> sequence_count;
  std::int32_t sequence_no = 0;
  bool in_sequence = false;
  // The account of the last full form, and what the account book said of it.
  std::string account;
  AccountCheck account_check = AccountCheck::unknown_account;
  std::int32_t accepted = 0;  // messages answered 'O' on this connection
};

// What to do on the wire for one request.
struct Exchange {
  Outcome outcome;
  Bytes reply;  // empty when the outcome is a fault
  std::optional<Bytes> closing;
  bool close_after = false;  // a one-shot record: close once it is answered
  // The request as handled, for RequestObserver::Answered once the reply is out.
  HandledRequest handled;
};

struct Summary {
  std::uint64_t connections = 0;
  std::uint64_t requests = 0;
  std::map<std::string, std::uint64_t> outcomes;  // by OutcomeName
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

class GatewayService {
 public:
  // accounts may be empty: then messages are accepted from anyone and the account
  // queries are refused.
  GatewayService(OutcomeRules rules, std::optional<AccountBook> accounts, RequestObserver& observer,
                 Clock clock = std::chrono::system_clock::now);

  // record holds one whole record of the size its first two bytes call for.
  Exchange Handle(std::span<const std::uint8_t> record, ConnectionState& connection);

  // Tells the observer how much of the exchange's reply went out.
  void Answered(const HandledRequest& handled) { observer_.Answered(handled); }

  void CountConnection();
  Summary summary() const;
  // Read and replaced while the gateway runs, through the inbox API.
  OutcomeRules& rules() { return rules_; }

 private:
  struct Decision;
  void Decide(const Request& request, std::span<const std::uint8_t> record,
              ConnectionState& connection, Decision& decision);
  // Moves the connection's sequence on by this request: its place, if it has one.
  static std::optional<SequencePlace> Advance(const Request& request, ConnectionState& connection);

  OutcomeRules rules_;
  std::optional<AccountBook> accounts_;
  RequestObserver& observer_;
  Clock clock_;
  std::atomic<std::uint64_t> requests_{0};
  mutable std::mutex summary_mutex_;
  Summary summary_;
};

}  // namespace brevio::gateway
