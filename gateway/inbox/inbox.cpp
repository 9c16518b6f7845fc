#include "inbox.h"

#include <algorithm>
#include <utility>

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

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void LowerAscii(std::string& text) {
  for (char& c : text) c = LowerAscii(c);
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

// A filter made ready for many entries: its number's digits and its lower-cased
// text (the haystacks are lower-cased already) made once.
class Matcher {
 public:
  explicit Matcher(const InboxFilter& filter)
      : filter_(filter), dest_digits_(Digits(filter.dest)), needle_(filter.text) {
    LowerAscii(needle_);
  }

  bool operator()(const InboxEntry& entry) const {
    const HandledRequest& handled = entry.handled;
    if (filter_.connection && handled.connection != *filter_.connection) return false;
    if (!filter_.kind.empty() && KindName(handled.request.kind) != filter_.kind) return false;
    if (!filter_.outcome.empty() && OutcomeName(handled.outcome) != filter_.outcome) return false;
    if (!filter_.dest.empty() &&
        !(handled.request.is_message() && entry.dest_digits.starts_with(dest_digits_))) {
      return false;
    }
    return needle_.empty() || entry.haystack.find(needle_) != std::string::npos;
  }

 private:
  const InboxFilter& filter_;
  const std::string dest_digits_;
  std::string needle_;
};

}  // namespace

bool InboxFilter::Matches(const InboxEntry& entry) const { return Matcher(*this)(entry); }

Inbox::Inbox(std::size_t keep) : keep_(std::max<std::size_t>(keep, 1)) {}

Inbox::~Inbox() { DeleteChain(queued_.exchange(nullptr)); }

std::size_t Inbox::DeleteChain(Queued* chain) {
  std::size_t count = 0;
  while (chain != nullptr) {
    delete std::exchange(chain, chain->next);
    ++count;
  }
  return count;
}

void Inbox::Handled(const HandledRequest& handled) {
  // The gateway's side takes no lock: its request goes onto the queue with one
  // compare-and-swap, and readers take the whole queue at once.
  const std::uint64_t seq = pushed_.fetch_add(1) + 1;
  auto* node = new Queued{handled, seq, nullptr};
  node->next = queued_.load(std::memory_order_relaxed);
  // Once pushed, the node is a reader's: it is not touched again here.
  while (!queued_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
  published_.fetch_add(1);
  // Nobody reads: the queue keeps little more than the inbox would.
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  if (seq > taken && seq - taken > 2 * keep_) Trim();
  Wake();
}

void Inbox::Trim() {
  std::unique_lock taking(take_in_mutex_, std::try_to_lock);
  if (!taking) return;  // a reader is taking the queue in
  const std::vector<Queued*> nodes = TakeQueue();
  // The rest goes back, under whatever came meanwhile: readers sort by seq.
  if (nodes.empty()) return;
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i + 1]->next = nodes[i];
  Queued* oldest = nodes.front();
  Queued* newest = nodes.back();
  oldest->next = queued_.load(std::memory_order_relaxed);
  while (!queued_.compare_exchange_weak(oldest->next, newest, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

std::vector<Inbox::Queued*> Inbox::TakeQueue() const {
  std::vector<Queued*> nodes = Sorted(queued_.exchange(nullptr, std::memory_order_acquire));
  // What would be let go at once is not made at all.
  const std::size_t drop = nodes.size() > keep_ ? nodes.size() - keep_ : 0;
  for (std::size_t i = 0; i < drop; ++i) delete nodes[i];
  nodes.erase(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(drop));
  dropped_queued_.fetch_add(drop, std::memory_order_relaxed);
  taken_.fetch_add(drop, std::memory_order_relaxed);
  arrival_base_ += drop;  // their places are gone with them
  return nodes;
}

std::vector<Inbox::Queued*> Inbox::Sorted(Queued* chain) {
  std::vector<Queued*> nodes;
  for (; chain != nullptr; chain = chain->next) nodes.push_back(chain);
  std::reverse(nodes.begin(), nodes.end());  // mostly in order now
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Queued* a, const Queued* b) { return a->seq < b->seq; });
  return nodes;
}

void Inbox::Wake() const {
  // A waiter counts itself under wait_mutex_ before it looks: either it sees
  // what changed, or this sees it and wakes it.
  if (waiters_.load() == 0) return;
  { std::lock_guard lock(wait_mutex_); }
  changed_.notify_all();
}

void Inbox::TakeIn() const {
  std::lock_guard taking(take_in_mutex_);
  const std::vector<Queued*> nodes = TakeQueue();
  if (nodes.empty()) return;
  std::vector<std::shared_ptr<InboxEntry>> made;
  made.reserve(nodes.size());
  for (Queued* node : nodes) {
    auto entry = std::make_shared<InboxEntry>();
    entry->handled = std::move(node->handled);
    delete node;
    // Places follow the order taken in, so that a stream past one has seen
    // every entry before it.
    entry->arrival = ++arrival_base_;
    entry->dest_digits = Digits(entry->handled.request.dest());
    entry->haystack = Haystack(entry->handled);
    entry->event = "id: " + std::to_string(entry->arrival) + "\nevent: request\ndata: ";
    entry->json_at = entry->event.size();
    entry->event.append(JsonLine(entry->handled, false)).append("\n\n");
    made.push_back(std::move(entry));
  }
  taken_.fetch_add(nodes.size(), std::memory_order_relaxed);
  std::unique_lock lock(entries_mutex_);
  taken_arrival_ = arrival_base_;
  for (auto& entry : made) {
    const bool message = entry->handled.request.is_message();
    const std::uint64_t number = entry->handled.number;
    // Connections report in the order they decide, which can differ a little
    // from the order of the request numbers: find the place from the back.
    auto place = entries_.end();
    while (place != entries_.begin() && (*std::prev(place))->handled.number > number) --place;
    arrivals_.push_back({entry->arrival, entry});  // places are given in order
    entries_.insert(place, std::move(entry));
    if (message) ++messages_;
  }
  while (entries_.size() > keep_) {
    if (entries_.front()->handled.request.is_message()) --messages_;
    Forget(*entries_.front());
    entries_.pop_front();
    ++dropped_;
  }
}

void Inbox::Forget(const InboxEntry& entry) const {
  const auto found = std::lower_bound(
      arrivals_.begin(), arrivals_.end(), entry.arrival,
      [](const Arrival& place, std::uint64_t arrival) { return place.arrival < arrival; });
  if (found == arrivals_.end() || found->entry.get() != &entry) return;
  found->entry = nullptr;
  ++arrivals_gone_;
  while (!arrivals_.empty() && !arrivals_.front().entry) {
    arrivals_.pop_front();
    --arrivals_gone_;
  }
  if (arrivals_gone_ > 64 && arrivals_gone_ > arrivals_.size() / 2) {
    std::erase_if(arrivals_, [](const Arrival& place) { return !place.entry; });
    arrivals_gone_ = 0;
  }
}

InboxPage Inbox::List(const InboxFilter& filter, std::optional<std::uint64_t> before,
                      std::size_t limit) const {
  TakeIn();
  InboxPage page;
  std::shared_lock lock(entries_mutex_);
  page.arrival = taken_arrival_;
  const Matcher matches(filter);
  for (auto at = entries_.rbegin(); at != entries_.rend(); ++at) {
    const InboxEntry& entry = **at;
    if (!matches(entry)) continue;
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
    const std::size_t queued = DeleteChain(queued_.exchange(nullptr, std::memory_order_acquire));
    taken_.fetch_add(queued, std::memory_order_relaxed);
    arrival_base_ += queued;
    std::unique_lock lock(entries_mutex_);
    cleared = entries_.size() + queued;
    entries_.clear();
    arrivals_.clear();
    arrivals_gone_ = 0;
    taken_arrival_ = arrival_base_;
    messages_ = 0;
    ++clears_;
  }
  Wake();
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
      Forget(**found);
      entries_.erase(found);
      ++deleted;
    }
  }
  if (deleted > 0) {
    // Streams hear of it as of a clear: pages show the list anew.
    ++clears_;
    Wake();
  }
  return deleted;
}

InboxCounts Inbox::counts() const {
  TakeIn();
  std::shared_lock lock(entries_mutex_);
  return {entries_.size(), messages_, keep_, dropped_ + dropped_queued_.load()};
}

InboxChange Inbox::Now() const {
  InboxChange now;
  now.closed = closed_.load();
  now.clears = clears_.load();
  now.arrival = published_.load();
  return now;
}

InboxChange Inbox::ChangeAfter(std::uint64_t arrival, std::uint64_t clears,
                               const InboxFilter& filter, std::size_t limit) const {
  TakeIn();
  return TakenAfter(arrival, clears, filter, limit);
}

InboxChange Inbox::TakenAfter(std::uint64_t arrival, std::uint64_t clears,
                              const InboxFilter& filter, std::size_t limit) const {
  std::vector<EntryPointer> added;
  InboxChange change = TakenAfter(arrival, clears, filter, limit,
                                  [&added](const EntryPointer& entry) { added.push_back(entry); });
  change.added = std::move(added);
  return change;
}

InboxChange Inbox::TakenAfter(std::uint64_t arrival, std::uint64_t clears,
                              const InboxFilter& filter, std::size_t limit,
                              const std::function<void(const EntryPointer&)>& each) const {
  InboxChange change = Now();
  change.cleared = change.clears != clears;
  std::shared_lock lock(entries_mutex_);
  // A position can be ahead of what was taken in: it starts from what was handed
  // over, and the places up to it are the past of the one reading.
  change.arrival = std::max(arrival, taken_arrival_);
  auto at = std::upper_bound(
      arrivals_.begin(), arrivals_.end(), arrival,
      [](std::uint64_t position, const Arrival& place) { return position < place.arrival; });
  const Matcher matches(filter);
  std::size_t given = 0;
  for (; at != arrivals_.end(); ++at) {
    if (!at->entry || !matches(*at->entry)) continue;
    if (given == limit) {
      // The rest from the place after the last one given.
      change.arrival = given == 0 ? arrival : std::prev(at)->arrival;
      break;
    }
    each(at->entry);
    ++given;
  }
  return change;
}

bool Inbox::Changed(std::uint64_t arrival, std::uint64_t clears) const {
  // A reader can take a request in before it is counted as published, so a
  // position can be ahead of the count for a moment: only a count past the
  // position means something new is there to take.
  return closed_.load() || published_.load() > arrival || clears_.load() != clears;
}

InboxChange Inbox::WaitForChange(std::uint64_t arrival, std::uint64_t clears) const {
  {
    std::unique_lock lock(wait_mutex_);
    ++waiters_;
    changed_.wait(lock, [&] { return Changed(arrival, clears); });
    --waiters_;
  }
  return Now();
}

InboxChange Inbox::WaitAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                             std::chrono::milliseconds limit) const {
  {
    std::unique_lock lock(wait_mutex_);
    ++waiters_;
    changed_.wait_for(lock, limit, [&] { return Changed(arrival, clears); });
    --waiters_;
  }
  return ChangeAfter(arrival, clears, filter);
}

void Inbox::Close() {
  closed_ = true;
  Wake();
}

}  // namespace brevio::gateway
