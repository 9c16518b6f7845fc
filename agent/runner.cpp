#include "runner.h"

#include <algorithm>
#include <thread>

namespace brevio::agent {
namespace {

using Clock = std::chrono::steady_clock;

// A claim waits for the disk, so it is worth making only for this share of
// what the senders hold at once (or when nothing is in flight).
constexpr std::size_t kClaimShare = 4;
// How soon to look for due rows again after a claim found none while others are
// in flight.
constexpr std::chrono::milliseconds kBusyPoll{50};

// What the senders hold at once: a row per connection, or a session's worth.
std::size_t SenderCapacity(const AgentConfig& config) {
  return config.connections * (config.window > 0 ? 2 * static_cast<std::size_t>(config.window) : 1);
}

// The interface's message for a row: views of the row's own text.
Message MessageOf(const ClaimedRow& row) {
  Message message;
  message.dest = PhoneNumber(std::string_view(row.content.dest_no));
  message.sender = PhoneNumber(std::string_view(row.content.sender_no));
  if (row.content.dest_name) message.dest_name = *row.content.dest_name;
  message.message = row.content.message;
  if (row.content.reserve_at && !row.content.reserve_at->empty()) {
    const std::string_view reserve = *row.content.reserve_at;
    message.reserve_date = reserve.substr(0, 8);
    message.reserve_time = reserve.substr(8);
  }
  // The member number carries the row id, so that the gateway's side and the
  // transfer log can be matched to the table.
  message.member_no = static_cast<std::int32_t>(row.id & 0x7FFFFFFF);
  if (row.content.url) message.url = *row.content.url;
  return message;
}

// Rows of one kind go together into a session: plain or scrambled; URL messages
// are sent one by one.
enum class Kind { plain, scrambled, url };
Kind KindOf(const ClaimedRow& row) {
  return row.content.url ? Kind::url : row.content.secret ? Kind::scrambled : Kind::plain;
}

}  // namespace

std::size_t InFlightLimit(const AgentConfig& config) { return 2 * SenderCapacity(config); }

Runner::Runner(Store& store, const AgentConfig& config, RunnerOptions options, Metrics& metrics)
    : store_(store),
      config_(config),
      options_(options),
      metrics_(metrics),
      client_(config.settings),
      rate_(config.rate),
      in_flight_limit_(InFlightLimit(config)) {
  retry_.max_attempts = config.max_attempts;
  retry_.first_delay = config.retry_delay;
}

Runner::~Runner() = default;

void Runner::Stop() {
  stop_requested_.store(true);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  rate_.Cancel();
  work_ready_.notify_all();
  results_ready_.notify_all();
}

void Runner::Report(const std::string& what) {
  if (what == last_report_) return;
  last_report_ = what;
  if (options_.messages) {
    std::fprintf(options_.messages, "brevio-agent run: %s\n", what.c_str());
    std::fflush(options_.messages);
  }
}

void Runner::Deliver(RowResult result) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    wake = store_waiting_;
    store_waiting_ = false;
  }
  if (wake) results_ready_.notify_one();
}

std::vector<ClaimedRow> Runner::Take() {
  std::vector<ClaimedRow> rows;
  std::unique_lock lock(mutex_);
  work_ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
  if (stopping_ || work_.empty()) return rows;
  rows.push_back(std::move(work_.front()));
  work_.pop_front();
  if (config_.window > 0 && KindOf(rows[0]) != Kind::url) {
    // A session's worth of rows of the same kind, as many as are waiting.
    const std::size_t most = 2 * static_cast<std::size_t>(config_.window);
    for (auto it = work_.begin(); it != work_.end() && rows.size() < most;) {
      if (KindOf(*it) == KindOf(rows[0])) {
        rows.push_back(std::move(*it));
        it = work_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return rows;
}

void Runner::Sender() {
  for (;;) {
    std::vector<ClaimedRow> rows = Take();
    if (rows.empty()) return;
    if (rows.size() == 1 && (config_.window == 0 || KindOf(rows[0]) == Kind::url)) {
      SendOne(rows[0]);
    } else {
      SendSession(rows);
    }
  }
}

void Runner::SendOne(ClaimedRow& row) {
  if (std::optional<std::string> problem = RowProblem(row.content)) {
    Deliver(Rejected(row, std::move(*problem)));
    return;
  }
  if (!rate_.Acquire()) {
    Deliver(NotSent(row));
    return;
  }
  const Account account{config_.user_id, config_.password, config_.user_code, config_.user_extra};
  const Message message = MessageOf(row);
  metrics_.SendStarted();
  const Clock::time_point start = Clock::now();
  const Result sent = row.content.url      ? client_.SendUrl(account, message)
                      : row.content.secret ? client_.SendUnitSecret(account, message)
                                           : client_.SendUnit(account, message);
  metrics_.SendEnded(Clock::now() - start);
  Deliver(ResultOf(row, sent, retry_));
}

void Runner::SendSession(std::vector<ClaimedRow>& rows) {
  const Account account{config_.user_id, config_.password, config_.user_code, config_.user_extra};
  std::vector<ClaimedRow*> usable;
  for (ClaimedRow& row : rows) {
    if (std::optional<std::string> problem = RowProblem(row.content)) {
      Deliver(Rejected(row, std::move(*problem)));
    } else {
      usable.push_back(&row);
    }
  }
  if (usable.empty()) return;
  // seq_no - 1 -> the row, once posted; the time it was posted.
  std::vector<ClaimedRow*> posted;
  std::vector<Clock::time_point> started;
  std::vector<bool> answered;
  SessionOptions session_options;
  session_options.window = config_.window;
  session_options.on_result = [&](const SessionResult& result) {
    const std::size_t at = static_cast<std::size_t>(result.seq_no - 1);
    if (result.seq_no < 1 || at >= posted.size() || answered[at]) return;
    answered[at] = true;
    metrics_.SendEnded(Clock::now() - started[at]);
    Deliver(ResultOf(*posted[at], result, retry_));
  };
  Session session = client_.OpenSession(
      account, static_cast<std::int32_t>(usable.size()),
      usable[0]->content.secret ? Content::secret : Content::plain, session_options);
  if (!session.connected()) {
    for (ClaimedRow* row : usable) Deliver(ResultOf(*row, session.opened(), retry_));
    return;
  }
  for (std::size_t i = 0; i < usable.size(); ++i) {
    ClaimedRow& row = *usable[i];
    if (!rate_.Acquire()) {
      for (std::size_t j = i; j < usable.size(); ++j) Deliver(NotSent(*usable[j]));
      break;
    }
    const Message message = MessageOf(row);
    posted.push_back(&row);
    started.push_back(Clock::now());
    answered.push_back(false);
    metrics_.SendStarted();
    Result why;
    const std::int32_t seq_no = session.Post(message, &why);
    if (seq_no == 0) {
      posted.pop_back();
      started.pop_back();
      answered.pop_back();
      metrics_.SendEnded(Clock::duration::zero());
      Deliver(ResultOf(row, why, retry_));
    }
  }
  session.Close();
  // A message posted whose result never came: its request may have left.
  for (std::size_t at = 0; at < posted.size(); ++at) {
    if (answered[at]) continue;
    metrics_.SendEnded(Clock::now() - started[at]);
    Result unknown;
    unknown.outcome = Outcome::receive_failed;
    Deliver(ResultOf(*posted[at], unknown, retry_));
  }
}

bool Runner::StoreConnected(std::string& error) {
  if (!store_.Broken()) return true;
  if (!store_.Reconnect(error)) return false;
  std::sort(held_.begin(), held_.end());
  const std::optional<std::int64_t> released = store_.ReleaseUnheld(held_, error);
  if (released && *released > 0) {
    Report(std::to_string(*released) +
           " rows claimed as the store went away were never sent; they are queued again");
  }
  return released.has_value();
}

bool Runner::WriteResults(std::vector<RowResult>& results, RunSummary& summary, std::size_t claim,
                          std::vector<ClaimedRow>& claimed) {
  claimed.clear();
  if (results.empty() && claim == 0) return true;
  std::string error;
  if (!StoreConnected(error)) {
    Report(results.empty()
               ? "cannot claim rows (" + error + "); trying again"
               : "the store is away (" + error + "); results are kept and written when it is back");
    return false;
  }
  const bool done = claim > 0 ? store_.FinishAndClaim(results, claim, claimed, error)
                              : store_.Finish(results, error);
  if (!done) {
    Report(results.empty()
               ? "cannot claim rows (" + error + "); trying again"
               : "cannot write results (" + error + "); they are kept and written when it is back");
    return false;
  }
  if (!last_report_.empty()) {
    Report(results.empty() ? "the store is back" : "the store is back; results written");
  }
  last_report_.clear();
  for (const RowResult& result : results) {
    ++summary.finished[result.state];
    metrics_.Finished(result.state, result.outcome);
  }
  results.clear();
  return true;
}

RunSummary Runner::Run() {
  RunSummary summary;
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < config_.connections; ++i) senders.emplace_back([this] { Sender(); });

  const std::size_t least_claim = std::max<std::size_t>(1, SenderCapacity(config_) / kClaimShare);
  std::vector<RowResult> unwritten;  // results taken, not yet in the store
  std::size_t in_flight = 0;         // rows claimed and not yet written back
  std::chrono::milliseconds store_wait{0};
  Clock::time_point store_retry_at = Clock::now();
  Clock::time_point next_recovery = Clock::now() + options_.recover_every;
  Clock::time_point next_claim = Clock::now();  // after a claim that found nothing
  std::optional<Clock::time_point> give_up_at;  // once stopping, while the store is away
  bool claiming = true;
  std::vector<ClaimedRow> claimed;
  const auto store_failed = [&] {
    store_wait =
        std::clamp(store_wait * 2, std::chrono::milliseconds(100), options_.longest_store_wait);
    store_retry_at = Clock::now() + store_wait;
  };

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && claiming) {
        claiming = false;
        give_up_at = Clock::now() + options_.stop_store_wait;
      }
      if (!claiming) {
        // Rows not begun go back to the queue, unsent.
        for (const ClaimedRow& row : work_) results_.push_back(NotSent(row));
        work_.clear();
      }
      for (RowResult& result : results_) unwritten.push_back(std::move(result));
      results_.clear();
    }
    // Every result that came in, at once, with the next group's claim when there is
    // room for one: the results free their rows' room as the claim takes it.
    const auto room_for_claim = [&] {
      return in_flight_limit_ - in_flight + unwritten.size() >= least_claim ||
             in_flight == unwritten.size();
    };
    const std::size_t room = in_flight_limit_ - in_flight + unwritten.size();
    const bool store_ready = Clock::now() >= store_retry_at;
    const bool may_claim =
        claiming && store_ready && Clock::now() >= next_claim && room_for_claim();
    if (may_claim || (store_ready && !unwritten.empty())) {
      std::string error;
      bool ok = true;
      if (may_claim && Clock::now() >= next_recovery) {
        next_recovery = Clock::now() + options_.recover_every;
        ok = StoreConnected(error) && store_.RecoverDeadAgents(error).has_value();
        if (ok && options_.track_queue_depth) {
          const std::optional<OutboxStatus> status = store_.Status(error);
          ok = status.has_value();
          if (ok) metrics_.QueueDepth(status->due);
        }
        if (!ok) Report("cannot claim rows (" + error + "); trying again");
      }
      const std::size_t written = unwritten.size();
      std::vector<std::int64_t> written_ids;
      for (const RowResult& result : unwritten) written_ids.push_back(result.id);
      // A group is at most what the senders hold at once: all that a kill can
      // leave in_doubt beyond the rows on the wire.
      const std::size_t group = std::min(room, SenderCapacity(config_));
      if (ok) ok = WriteResults(unwritten, summary, may_claim ? group : 0, claimed);
      if (!ok) {
        store_failed();
      } else {
        in_flight -= written;
        std::sort(written_ids.begin(), written_ids.end());
        std::erase_if(held_, [&](std::int64_t id) {
          return std::binary_search(written_ids.begin(), written_ids.end(), id);
        });
        store_wait = std::chrono::milliseconds(0);
        if (in_flight == 0) next_claim = std::min(next_claim, Clock::now());
        if (may_claim && claimed.empty()) {
          if (in_flight == 0 && options_.drain) {
            claiming = false;
            std::lock_guard lock(mutex_);
            stopping_ = true;
          } else {
            // Nothing due now: look again after poll, or sooner once rows are in flight.
            next_claim = Clock::now() + (in_flight == 0 ? options_.poll
                                                        : std::min<std::chrono::milliseconds>(
                                                              options_.poll, kBusyPoll));
          }
        } else if (!claimed.empty()) {
          in_flight += claimed.size();
          for (const ClaimedRow& row : claimed) held_.push_back(row.id);
          {
            std::lock_guard lock(mutex_);
            for (ClaimedRow& row : claimed) work_.push_back(std::move(row));
          }
          claimed.clear();
          work_ready_.notify_all();
          continue;  // results came in during the commit
        }
      }
    }
    if (!claiming) {
      work_ready_.notify_all();
      if (in_flight == 0) break;
      if (give_up_at && Clock::now() >= *give_up_at && unwritten.size() == in_flight) break;
    }
    std::unique_lock lock(mutex_);
    if (!results_.empty() && Clock::now() >= store_retry_at) continue;
    Clock::time_point wake = Clock::now() + options_.poll;
    if (store_retry_at > Clock::now()) wake = std::min(wake, store_retry_at);
    if (claiming && room_for_claim()) wake = std::min(wake, std::max(next_claim, store_retry_at));
    if (give_up_at) wake = std::min(wake, *give_up_at);
    store_waiting_ = true;
    results_ready_.wait_until(lock, wake, [&] {
      return !results_.empty() || (stopping_ && claiming) || (!claiming && !work_.empty());
    });
    store_waiting_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& sender : senders) sender.join();
  summary.results_written = unwritten.empty();
  return summary;
}

}  // namespace brevio::agent
