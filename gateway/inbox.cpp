/*
 * Keeps the latest handled requests in memory for listing, lookup and waiting readers. Handled
 * files each request by its number and lets the lowest numbers go beyond keep_. Each entry also
 * gets an arrival count, which readers use as their position: WaitAfter sleeps until that count,
 * the clear count or the closed flag changes, then ChangeAfter collects what is new. One mutex
 * guards all of this state.
 */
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

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters survive.
void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Text is converted before lower-casing because the second byte of a CP949 character can be an
// ASCII letter. The line ends keep a search from matching across two fields.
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

// Empty filter fields match everything. A dest filter is a prefix without dashes, so "010-99"
// finds 01099991234, and it excludes requests that are not messages.
bool InboxFilter::Matches(const InboxEntry& entry) const {
  const HandledRequest& handled = entry.handled;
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
  auto entry = std::make_shared<InboxEntry>();
  // The entry is filled before the lock is taken, so text conversion holds up no reader.
  entry->handled = handled;
  entry->dest_digits = Digits(handled.request.dest());
  entry->haystack = Haystack(handled);
  const bool message = handled.request.is_message();
  {
    std::lock_guard lock(mutex_);
    entry->arrival = ++arrivals_;
    // Connections report in the order they decide, which can differ a little
    // from the order of the request numbers: find the place from the back.
    auto place = entries_.end();
    while (place != entries_.begin() && (*std::prev(place))->handled.number > handled.number) {
      --place;
    }
    entries_.insert(place, std::move(entry));
    if (message) ++messages_;
    // The new entry itself can go: with keep_ 2 and 5 and 6 held, a late 4 lands in front and is
    // dropped.
    while (entries_.size() > keep_) {
      if (entries_.front()->handled.request.is_message()) --messages_;
      entries_.pop_front();
      ++dropped_;
    }
  }
  changed_.notify_all();
}

// With numbers 1 to 5 and limit 2, the first page holds 5 and 4 and next_before is 4; passing that
// as before gives 3 and 2. The loop runs to the end because matching counts all pages.
InboxPage Inbox::List(const InboxFilter& filter, std::optional<std::uint64_t> before,
                      std::size_t limit) const {
  InboxPage page;
  std::lock_guard lock(mutex_);
  page.arrival = arrivals_;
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

// The binary search relies on Handled keeping entries_ sorted by number.
EntryPointer Inbox::Get(std::uint64_t number) const {
  std::lock_guard lock(mutex_);
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), number,
      [](const EntryPointer& entry, std::uint64_t n) { return entry->handled.number < n; });
  if (found == entries_.end() || (*found)->handled.number != number) return nullptr;
  return *found;
}

std::size_t Inbox::Clear() {
  std::size_t cleared;
  {
    std::lock_guard lock(mutex_);
    cleared = entries_.size();
    entries_.clear();
    // arrivals_ is not reset, so positions that readers hold stay meaningful.
    messages_ = 0;
    ++clears_;
  }
  changed_.notify_all();
  return cleared;
}

InboxCounts Inbox::counts() const {
  std::lock_guard lock(mutex_);
  return {entries_.size(), messages_, keep_, dropped_};
}

InboxChange Inbox::Now() const {
  std::lock_guard lock(mutex_);
  InboxChange now;
  now.arrival = arrivals_;
  now.clears = clears_;
  now.closed = closed_;
  return now;
}

// Takes no lock itself: WaitAfter calls it with mutex_ held.
InboxChange Inbox::ChangeAfter(std::uint64_t arrival, std::uint64_t clears,
                               const InboxFilter& filter) const {
  InboxChange change;
  change.arrival = arrivals_;
  change.clears = clears_;
  change.cleared = clears_ != clears;
  change.closed = closed_;
  for (const EntryPointer& entry : entries_) {
    if (entry->arrival > arrival && filter.Matches(*entry)) change.added.push_back(entry);
  }
  // entries_ is in number order, but readers follow arrivals.
  std::sort(change.added.begin(), change.added.end(),
            [](const EntryPointer& a, const EntryPointer& b) { return a->arrival < b->arrival; });
  return change;
}

// Any arrival ends the wait, even one the filter excludes, so added can be empty, as it can after
// a timeout.
InboxChange Inbox::WaitAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                             std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit,
                    [&] { return closed_ || arrivals_ != arrival || clears_ != clears; });
  return ChangeAfter(arrival, clears, filter);
}

void Inbox::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace brevio::gateway
