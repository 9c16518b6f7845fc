#include "runner.h"

#include <algorithm>
#include <thread>

namespace brevio::agent {
namespace {

using Clock = std::chrono::steady_clock;

// Rows in flight beyond what the senders hold, at least: every transaction costs
// the store thread about as much as a few dozen rows in it do, so results and
// marks go in groups of a quarter of these, while the senders have the rest.
constexpr std::size_t kStoreGroup = 64;
// The same for each of several runners of one agent, which commit side by side.
constexpr std::size_t kLaneGroup = 32;
// A transaction is worth making for a quarter of the room in flight (or when
// nothing else is in flight, or for the last rows reserved).
constexpr std::size_t kMarkShare = 4;
// A reserve holds about this much of what the runner sends, twice what it holds
// in flight at least and ReserveSize at most: its disk write is then seldom, and
// at the end of a queue no runner of several is left with rows the others could
// send.
constexpr std::chrono::milliseconds kReserveAhead{100};
constexpr std::size_t kMostReserved = 4096;
// Results wait at most this long for others to go with them.
constexpr std::chrono::milliseconds kResultWait{20};
// How soon to look for due rows again after a reserve found none while others
// are in flight.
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

std::size_t InFlightLimit(const AgentConfig& config, std::size_t lanes) {
  // With a window the senders hold 2W rows a session, transactions enough already.
  if (config.window > 0) return 2 * SenderCapacity(config);
  return 2 * SenderCapacity(config) + (lanes > 1 ? kLaneGroup : kStoreGroup);
}

namespace {

// The rows one reserve takes at most, for a runner that holds in_flight.
std::size_t ReserveSize(const AgentConfig& config, std::size_t in_flight) {
  std::size_t size = std::max(kMostReserved, 2 * in_flight);
  // A capped rate takes at most about a second's worth.
  if (config.rate > 0)
    size = std::min(size, std::max(in_flight, static_cast<std::size_t>(config.rate)));
  return size;
}

}  // namespace

Runner::Runner(Store& store, const AgentConfig& config, RunnerOptions options, Metrics& metrics,
               RateLimit& rate)
    : store_(store),
      config_(config),
      options_(options),
      metrics_(metrics),
      client_(config.settings),
      rate_(rate),
      in_flight_limit_(InFlightLimit(config, options.lanes)) {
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
    wake = store_waiting_ && results_.size() >= results_wanted_;
    if (wake) store_waiting_ = false;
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
  const std::vector<std::int64_t> held(held_.begin(), held_.end());
  const std::optional<std::int64_t> released = store_.ReleaseUnheld(held, error);
  if (released && *released > 0) {
    Report(std::to_string(*released) +
           " rows claimed as the store went away were never sent; they are queued again");
  }
  return released.has_value();
}

bool Runner::WriteResults(std::vector<RowResult>& results, RunSummary& summary,
                          std::span<const std::int64_t> mark, std::vector<std::int64_t>& marked) {
  marked.clear();
  if (results.empty() && mark.empty()) return true;
  std::string error;
  if (!StoreConnected(error)) {
    Report(results.empty()
               ? "cannot claim rows (" + error + "); trying again"
               : "the store is away (" + error + "); results are kept and written when it is back");
    return false;
  }
  const bool done =
      mark.empty() ? store_.Finish(results, error) : store_.Mark(results, mark, marked, error);
  if (!done) {
    Report(results.empty()
               ? "cannot claim rows (" + error + "); trying again"
               : "cannot write results (" + error + "); they are kept and written when it is back");
    return false;
  }
  StoreBack(results.empty() ? "the store is back" : "the store is back; results written");
  for (const RowResult& result : results) {
    ++summary.finished[result.state];
    metrics_.Finished(result.state, result.outcome);
    held_.erase(result.id);
  }
  results.clear();
  return true;
}

void Runner::StoreBack(const std::string& what) {
  if (!last_report_.empty()) Report(what);
  last_report_.clear();
}

RunSummary Runner::Run() {
  RunSummary summary;
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < config_.connections; ++i) senders.emplace_back([this] { Sender(); });

  const std::size_t capacity = SenderCapacity(config_);
  const std::size_t least_mark =
      std::max<std::size_t>(1, (in_flight_limit_ - capacity) / kMarkShare);
  const std::size_t most_mark = in_flight_limit_ - capacity;
  const std::size_t most_reserved = ReserveSize(config_, in_flight_limit_);
  // The runner's rate of rows done, over the last tenth of a second or more.
  std::size_t done = 0;
  std::size_t done_then = 0;
  Clock::time_point then = Clock::now();
  double per_second = 0;
  const auto reserve_size = [&] {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - then).count();
    if (seconds >= 0.1) {
      per_second = static_cast<double>(done - done_then) / seconds;
      done_then = done;
      then = now;
    }
    const auto ahead =
        static_cast<std::size_t>(per_second * std::chrono::duration<double>(kReserveAhead).count());
    return std::clamp(ahead, std::min(2 * in_flight_limit_, most_reserved), most_reserved);
  };
  std::size_t reserve_below = in_flight_limit_;  // reserve again below this many
  std::deque<ClaimedRow> pool;                   // reserved, not yet marked (ids in held_)
  std::vector<RowResult> unwritten;              // results taken, not yet in the store
  Clock::time_point unwritten_since;             // when the first of them came
  std::size_t in_flight = 0;                     // rows marked and not yet written back
  std::chrono::milliseconds store_wait{0};
  Clock::time_point store_retry_at = Clock::now();
  Clock::time_point next_recovery = Clock::now() + options_.recover_every;
  Clock::time_point next_reserve = Clock::now();  // after a reserve that found nothing
  std::optional<Clock::time_point> give_up_at;    // once stopping, while the store is away
  bool claiming = true;
  std::vector<std::int64_t> mark, marked;
  const auto store_failed = [&] {
    store_wait =
        std::clamp(store_wait * 2, std::chrono::milliseconds(100), options_.longest_store_wait);
    store_retry_at = Clock::now() + store_wait;
  };
  const auto store_ok = [&] { store_wait = std::chrono::milliseconds(0); };

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && claiming) {
        claiming = false;
        give_up_at = Clock::now() + options_.stop_store_wait;
      }
      if (!claiming) {
        // Rows marked and not begun go back to the queue, unsent.
        for (const ClaimedRow& row : work_) results_.push_back(NotSent(row));
        work_.clear();
      }
      if (unwritten.empty() && !results_.empty()) unwritten_since = Clock::now();
      for (RowResult& result : results_) unwritten.push_back(std::move(result));
      results_.clear();
    }
    const bool store_ready = Clock::now() >= store_retry_at;
    if (!claiming && !pool.empty() && store_ready) {
      // Rows reserved and never marked: back to the queue for any agent.
      std::vector<std::int64_t> ids;
      for (const ClaimedRow& row : pool) ids.push_back(row.id);
      std::string error;
      if (StoreConnected(error) && store_.Release(ids, error)) {
        for (const std::int64_t id : ids) held_.erase(id);
        pool.clear();
        store_ok();
      } else {
        Report("cannot give back the rows reserved (" + error + "); trying again");
        store_failed();
      }
      continue;
    }

    // Every result that came in, at once, with the next group's mark when there is
    // room for one: the results free their rows' room as the mark takes it. Both
    // wait for a group's worth unless nothing else is on the wire, the last rows
    // reserved are going, or results have waited long enough.
    const std::size_t room = in_flight_limit_ - in_flight + unwritten.size();
    const std::size_t group = claiming ? std::min({pool.size(), room, most_mark}) : 0;
    const bool all_answered = in_flight == unwritten.size();
    const bool worth_it =
        group >= least_mark || (group > 0 && (group == pool.size() || all_answered)) ||
        (!unwritten.empty() && (!claiming || all_answered || unwritten.size() >= least_mark ||
                                Clock::now() - unwritten_since >= kResultWait));
    if (store_ready && worth_it) {
      std::string error;
      bool ok = true;
      if (claiming && Clock::now() >= next_recovery) {
        next_recovery = Clock::now() + options_.recover_every;
        ok = StoreConnected(error) &&
             (!options_.look_for_dead_agents || store_.RecoverDeadAgents(error).has_value());
        if (ok && options_.track_queue_depth) {
          const std::optional<OutboxStatus> status = store_.Status(error);
          ok = status.has_value();
          if (ok) metrics_.QueueDepth(status->due);
        }
        if (!ok) Report("cannot claim rows (" + error + "); trying again");
      }
      const std::size_t written = unwritten.size();
      mark.clear();
      for (std::size_t i = 0; i < group; ++i) mark.push_back(pool[i].id);
      if (ok) ok = WriteResults(unwritten, summary, mark, marked);
      if (ok) done += written;
      if (!ok) {
        store_failed();
      } else {
        store_ok();
        in_flight -= written;
        std::size_t next = 0;  // in marked
        std::vector<ClaimedRow> ready;
        for (std::size_t i = 0; i < group; ++i) {
          ClaimedRow row = std::move(pool.front());
          pool.pop_front();
          if (next < marked.size() && marked[next] == row.id) {
            ++next;
            ready.push_back(std::move(row));
          } else {
            held_.erase(row.id);  // no longer this agent's: never sent
          }
        }
        if (!ready.empty()) {
          in_flight += ready.size();
          {
            std::lock_guard lock(mutex_);
            for (ClaimedRow& row : ready) work_.push_back(std::move(row));
          }
          work_ready_.notify_all();
        }
        if (in_flight == 0) next_reserve = std::min(next_reserve, Clock::now());
      }
    }

    // Reserve again while the senders still have half a reserve to go.
    std::size_t size = 0;
    if (claiming && pool.size() < reserve_below) {
      size = reserve_size();
      reserve_below = std::max(in_flight_limit_, size / 2);
    }
    if (claiming && Clock::now() >= store_retry_at && pool.size() < reserve_below &&
        size > pool.size() && Clock::now() >= next_reserve) {
      std::vector<ClaimedRow> reserved;
      std::string error;
      const bool ok = StoreConnected(error) && store_.Reserve(size - pool.size(), reserved, error);
      if (!ok) {
        Report("cannot claim rows (" + error + "); trying again");
        store_failed();
      } else {
        store_ok();
        StoreBack("the store is back");
        if (reserved.empty()) {
          if (pool.empty() && in_flight == 0 && options_.drain) {
            claiming = false;
            std::lock_guard lock(mutex_);
            stopping_ = true;
          } else {
            // Nothing due now: look again after poll, or sooner while rows are in flight.
            next_reserve = Clock::now() +
                           (pool.empty() && in_flight == 0
                                ? options_.poll
                                : std::min<std::chrono::milliseconds>(options_.poll, kBusyPoll));
          }
        } else {
          for (ClaimedRow& row : reserved) {
            held_.insert(row.id);
            pool.push_back(std::move(row));
          }
        }
        continue;  // results came in during the commit
      }
    }

    if (!claiming) {
      work_ready_.notify_all();
      if (in_flight == 0 && pool.empty()) break;
      if (give_up_at && Clock::now() >= *give_up_at && unwritten.size() == in_flight) break;
    }
    std::unique_lock lock(mutex_);
    if (!results_.empty() && Clock::now() >= store_retry_at) continue;
    Clock::time_point wake = Clock::now() + options_.poll;
    if (store_retry_at > Clock::now()) wake = std::min(wake, store_retry_at);
    if (!unwritten.empty()) wake = std::min(wake, unwritten_since + kResultWait);
    if (claiming && pool.size() < reserve_below) {
      wake = std::min(wake, std::max(next_reserve, store_retry_at));
    }
    if (give_up_at) wake = std::min(wake, *give_up_at);
    // The results that would make a transaction worth it, one at least: enough for
    // a group, or every row on the wire answered.
    std::size_t wanted = in_flight - unwritten.size();
    if (unwritten.size() < least_mark) wanted = std::min(wanted, least_mark - unwritten.size());
    if (claiming && !pool.empty()) {
      const std::size_t free = in_flight_limit_ - in_flight + unwritten.size();
      const std::size_t need = std::min(least_mark, pool.size());
      if (free < need) wanted = std::min(wanted, need - free);
    }
    results_wanted_ = std::max<std::size_t>(wanted, 1);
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
  if (summary.results_written && pool.empty()) {
    // Nothing is reserved any more: the store may forget the reserve.
    std::string ignored;
    store_.Release({}, ignored);
  }
  return summary;
}

}  // namespace brevio::agent
