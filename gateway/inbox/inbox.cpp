#include "inbox.h"

#include <algorithm>

#include "text/code_page.h"

namespace brevio::gateway {
namespace {

std::string Digits(std::string_view number) {
  std::string digits;
  for (const char c : number) {
    if (c != '-') digits += c;
  }
  return digits;
}

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string Haystack(const HandledRequest& handled) {
  const Request& request = handled.request;
  std::string haystack;
  for (const std::string* cp949 : {&request.user_id, &request.user_code, &request.user_extra,
                                   &request.dest_name, &request.message, &request.url}) {
    haystack += text::Cp949ToUtf8(*cp949);
    haystack += '\n';
  }
  for (const std::string& plain :
       {request.dest(), request.sender(), std::string(KindName(request.kind)),
        OutcomeName(handled.outcome), handled.outcome.reason, handled.listener}) {
    haystack += plain;
    haystack += '\n';
  }
  LowerAscii(haystack);
  return haystack;
}

}  // namespace

bool InboxFilter::Matches(const InboxEntry& entry) const {
  const HandledRequest& handled = entry.handled;
  if (connection && handled.connection != *connection) return false;
  if (!kind.empty() && KindName(handled.request.kind) != kind) return false;
  if (!outcome.empty() && OutcomeName(handled.outcome) != outcome) return false;
  if (!dest.empty() &&
      !(handled.request.is_message() && entry.dest_digits.starts_with(Digits(dest)))) {
    return false;
  }
  if (!text.empty()) {
    std::string needle = text;
    LowerAscii(needle);
    if (entry.haystack.find(needle) == std::string::npos) return false;
  }
  return true;
}

Inbox::Inbox(std::size_t keep) : keep_(std::max<std::size_t>(keep, 1)) {}

void Inbox::Handled(const HandledRequest& handled) {
  {
    std::lock_guard lock(queue_mutex_);
    queued_.push_back(handled);
    queued_arrivals_.push_back(++arrivals_);
    // Nobody reads: the queue keeps no more than the inbox would.
    if (queued_.size() > keep_) {
      queued_.pop_front();
      queued_arrivals_.pop_front();
      ++dropped_queued_;
    }
  }
  changed_.notify_all();
}

void Inbox::TakeIn() const {
  std::lock_guard taking(take_in_mutex_);
  std::deque<HandledRequest> taken;
  std::deque<std::uint64_t> arrivals;
  {
    std::lock_guard lock(queue_mutex_);
    if (queued_.empty()) return;
    taken.swap(queued_);
    arrivals.swap(queued_arrivals_);
  }
  std::vector<std::shared_ptr<InboxEntry>> made;
  made.reserve(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    auto entry = std::make_shared<InboxEntry>();
    entry->handled = std::move(taken[i]);
    entry->arrival = arrivals[i];
    entry->dest_digits = Digits(entry->handled.request.dest());
    entry->haystack = Haystack(entry->handled);
    entry->json = JsonLine(entry->handled, false);
    made.push_back(std::move(entry));
  }
  std::unique_lock lock(entries_mutex_);
  taken_arrival_ = arrivals.back();
  for (auto& entry : made) {
    const bool message = entry->handled.request.is_message();
    const std::uint64_t number = entry->handled.number;
    // Connections report in the order they decide, which can differ a little
    // from the order of the request numbers: find the place from the back.
    auto place = entries_.end();
    while (place != entries_.begin() && (*std::prev(place))->handled.number > number) --place;
    entries_.insert(place, std::move(entry));
    if (message) ++messages_;
  }
  while (entries_.size() > keep_) {
    if (entries_.front()->handled.request.is_message()) --messages_;
    entries_.pop_front();
    ++dropped_;
  }
}

InboxPage Inbox::List(const InboxFilter& filter, std::optional<std::uint64_t> before,
                      std::size_t limit) const {
  TakeIn();
  InboxPage page;
  std::shared_lock lock(entries_mutex_);
  page.arrival = taken_arrival_;
  for (auto at = entries_.rbegin(); at != entries_.rend(); ++at) {
    const InboxEntry& entry = **at;
    if (!filter.Matches(entry)) continue;
    ++page.matching;
    if (before && entry.handled.number >= *before) continue;
    if (page.entries.size() < limit) {
      page.entries.push_back(*at);
    } else if (!page.next_before) {
      page.next_before = page.entries.back()->handled.number;
    }
  }
  return page;
}

EntryPointer Inbox::Get(std::uint64_t number) const {
  TakeIn();
  std::shared_lock lock(entries_mutex_);
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), number,
      [](const EntryPointer& entry, std::uint64_t n) { return entry->handled.number < n; });
  if (found == entries_.end() || (*found)->handled.number != number) return nullptr;
  return *found;
}

std::size_t Inbox::Clear() {
  std::size_t cleared;
  {
    std::lock_guard taking(take_in_mutex_);
    std::lock_guard queue(queue_mutex_);
    std::unique_lock lock(entries_mutex_);
    cleared = entries_.size() + queued_.size();
    entries_.clear();
    queued_.clear();
    queued_arrivals_.clear();
    taken_arrival_ = arrivals_;
    messages_ = 0;
    ++clears_;
  }
  changed_.notify_all();
  return cleared;
}

std::size_t Inbox::Delete(const std::vector<std::uint64_t>& numbers) {
  TakeIn();
  std::size_t deleted = 0;
  {
    std::unique_lock lock(entries_mutex_);
    for (const std::uint64_t number : numbers) {
      const auto found = std::lower_bound(
          entries_.begin(), entries_.end(), number,
          [](const EntryPointer& entry, std::uint64_t n) { return entry->handled.number < n; });
      if (found == entries_.end() || (*found)->handled.number != number) continue;
      if ((*found)->handled.request.is_message()) --messages_;
      entries_.erase(found);
      ++deleted;
    }
  }
  if (deleted > 0) {
    // Streams hear of it as of a clear: pages show the list anew.
    {
      std::lock_guard queue(queue_mutex_);
      ++clears_;
    }
    changed_.notify_all();
  }
  return deleted;
}

InboxCounts Inbox::counts() const {
  TakeIn();
  std::uint64_t dropped_queued;
  {
    std::lock_guard queue(queue_mutex_);
    dropped_queued = dropped_queued_;
  }
  std::shared_lock lock(entries_mutex_);
  return {entries_.size(), messages_, keep_, dropped_ + dropped_queued};
}

InboxChange Inbox::Now() const {
  std::lock_guard lock(queue_mutex_);
  InboxChange now;
  now.arrival = arrivals_;
  now.clears = clears_;
  now.closed = closed_;
  return now;
}

InboxChange Inbox::ChangeAfter(std::uint64_t arrival, std::uint64_t clears,
                               const InboxFilter& filter) const {
  TakeIn();
  InboxChange change = Now();
  change.cleared = change.clears != clears;
  std::shared_lock lock(entries_mutex_);
  change.arrival = taken_arrival_;
  // New arrivals lie at the back, a little out of order at most: look back until
  // a run of older ones says there is nothing newer before them.
  constexpr int kOlderRun = 64;
  int older = 0;
  for (auto at = entries_.rbegin(); at != entries_.rend() && older < kOlderRun; ++at) {
    const InboxEntry& entry = **at;
    if (entry.arrival <= arrival) {
      ++older;
      continue;
    }
    older = 0;
    if (filter.Matches(entry)) change.added.push_back(*at);
  }
  std::sort(change.added.begin(), change.added.end(),
            [](const EntryPointer& a, const EntryPointer& b) { return a->arrival < b->arrival; });
  return change;
}

InboxChange Inbox::WaitForChange(std::uint64_t arrival, std::uint64_t clears) const {
  std::unique_lock lock(queue_mutex_);
  changed_.wait(lock, [&] { return closed_ || arrivals_ != arrival || clears_ != clears; });
  InboxChange now;
  now.arrival = arrivals_;
  now.clears = clears_;
  now.closed = closed_;
  return now;
}

InboxChange Inbox::WaitAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                             std::chrono::milliseconds limit) const {
  {
    std::unique_lock lock(queue_mutex_);
    changed_.wait_for(lock, limit,
                      [&] { return closed_ || arrivals_ != arrival || clears_ != clears; });
  }
  return ChangeAfter(arrival, clears, filter);
}

void Inbox::Close() {
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace brevio::gateway
