// The requests the gateway has handled, kept in memory for the web inbox and its
// API: newest last, at most `keep` of them (the oldest go first), searchable, and
// watched by live streams that wait for what comes next.
//
// The gateway never waits for a reader: it hands each request over onto a queue
// with one compare-and-swap, taking no lock. Readers take the whole queue at once
// (decoding and indexing it, each entry's JSON made once) and search the entries
// under a lock of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_options.h"
#include "handled_request.h"
#include "service.h"

namespace brevio::gateway {

struct InboxEntry {
  HandledRequest handled;
  // The place of its arrival among all entries the inbox took in, from 1: the
  // position a live stream resumes from.
  std::uint64_t arrival = 0;
  std::string dest_digits;  // the destination number without dashes
  std::string haystack;     // its texts in UTF-8, ASCII letters lower-cased
  // Its live-stream event, made once for every stream:
  // "id: ARRIVAL\nevent: request\ndata: JSON\n\n", where JSON is its --record line
  // without the raw hex. Empty in an entry made elsewhere.
  std::string event;
  std::size_t json_at = 0;  // where JSON begins in event

  std::string_view json() const {
    return event.empty() ? std::string_view()
                         : std::string_view(event).substr(json_at, event.size() - json_at - 2);
  }
};

// All filters are optional; an empty one matches everything.
struct InboxFilter {
  std::string dest;     // digits the destination number begins with; dashes ignored
  std::string kind;     // a kind code or "short"
  std::string outcome;  // "O", "X", "0x85", "close", "silence"
  std::string text;     // found in any text of the request, ASCII case ignored
  std::optional<std::uint64_t> connection;  // the connection it came on

  bool Matches(const InboxEntry& entry) const;
};

using EntryPointer = std::shared_ptr<const InboxEntry>;

struct InboxPage {
  std::vector<EntryPointer> entries;         // newest first
  std::size_t matching = 0;                  // how many held entries match the filter
  std::optional<std::uint64_t> next_before;  // the request number to ask for the next page
  std::uint64_t arrival = 0;                 // the last arrival when the page was made
};

struct InboxCounts {
  std::size_t held = 0;
  std::size_t messages = 0;  // held entries that are message requests
  std::size_t keep = 0;
  std::uint64_t dropped = 0;  // entries let go to stay within keep
};

// What a live stream sees after its position.
struct InboxChange {
  std::vector<EntryPointer> added;  // in arrival order
  bool cleared = false;             // the inbox was cleared since the last look
  bool closed = false;              // the inbox is shutting down: end the stream
  std::uint64_t arrival = 0;        // the position to wait from next
  std::uint64_t clears = 0;
};

class Inbox : public RequestObserver {
 public:
  explicit Inbox(std::size_t keep = kDefaultKeep);
  ~Inbox() override;
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  void Handled(const HandledRequest& handled) override;

  // The matching entries with a request number below before (all when absent),
  // newest first, at most limit of them.
  InboxPage List(const InboxFilter& filter, std::optional<std::uint64_t> before,
                 std::size_t limit) const;
  EntryPointer Get(std::uint64_t number) const;
  // Lets every entry go; returns how many there were.
  std::size_t Clear();
  InboxCounts counts() const;

  // The position of the latest arrival and the number of clears so far: where a
  // stream that wants only what comes next starts.
  InboxChange Now() const;
  // The matching entries that arrived after `arrival` (the first limit of them,
  // with the position after the last), and whether the inbox was cleared after
  // `clears`, without waiting.
  InboxChange ChangeAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                          std::size_t limit = SIZE_MAX) const;
  // ChangeAfter over what was taken in already: for live streams, which never
  // wait for a take-in, woken after each (see TakeIn).
  InboxChange TakenAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                         std::size_t limit) const;
  // TakenAfter handing each entry to each, under the inbox's lock (so quickly),
  // instead of into the change's added: nothing is counted or copied per entry.
  InboxChange TakenAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                         std::size_t limit,
                         const std::function<void(const EntryPointer&)>& each) const;
  // Takes what the gateway handed over into the entries (of it, the newest keep
  // at most; the rest is let go unmade). Every reader but TakenAfter does so
  // first.
  void TakeIn() const;
  // Waits until an entry arrives after `arrival`, a clear happens after `clears`,
  // or the inbox closes; returns the positions then (no entries).
  InboxChange WaitForChange(std::uint64_t arrival, std::uint64_t clears) const;
  // WaitForChange for at most limit, then ChangeAfter.
  InboxChange WaitAfter(std::uint64_t arrival, std::uint64_t clears, const InboxFilter& filter,
                        std::chrono::milliseconds limit) const;
  // Deletes the entries of these request numbers; returns how many were held.
  std::size_t Delete(const std::vector<std::uint64_t>& numbers);
  // Ends every wait, now and later.
  void Close();

 private:
  // A request the gateway handed over, not yet taken in; seq numbers the hand-overs.
  struct Queued {
    HandledRequest handled;
    std::uint64_t seq = 0;
    Queued* next = nullptr;
  };
  static std::size_t DeleteChain(Queued* chain);
  // The nodes of a chain taken off the queue, in the order they were handed over.
  static std::vector<Queued*> Sorted(Queued* chain);
  // Lets the oldest of the queue go beyond keep, when no reader takes it in.
  void Trim();
  // Under take_in_mutex_: the whole queue taken off, in hand-over order, less its
  // oldest beyond keep, which are let go (counted as taken, their places gone).
  std::vector<Queued*> TakeQueue() const;
  // Wakes the waiters after a change.
  void Wake() const;
  bool Changed(std::uint64_t arrival, std::uint64_t clears) const;
  // Takes a held entry out of arrivals_, under entries_mutex_.
  void Forget(const InboxEntry& entry) const;

  const std::size_t keep_;

  // The gateway's side: a stack of what it handed over, newest first, and counts.
  mutable std::atomic<Queued*> queued_{nullptr};
  std::atomic<std::uint64_t> pushed_{0};  // hand-overs so far
  // Hand-overs on the queue so far: counted once a request is there to take, so
  // that a reader woken by it finds it (or a later position).
  std::atomic<std::uint64_t> published_{0};
  mutable std::atomic<std::uint64_t> taken_{0};           // of them taken in or let go
  std::atomic<std::uint64_t> clears_{0};                  // clears and deletions
  mutable std::atomic<std::uint64_t> dropped_queued_{0};  // let go before they were taken in
  std::atomic<bool> closed_{false};

  // Waiting for a change.
  mutable std::mutex wait_mutex_;
  mutable std::condition_variable changed_;
  mutable std::atomic<int> waiters_{0};

  // The readers' side.
  mutable std::mutex take_in_mutex_;        // one reader takes the queue in at a time
  mutable std::uint64_t arrival_base_ = 0;  // the last place given, under take_in_mutex_
  mutable std::shared_mutex entries_mutex_;
  mutable std::deque<EntryPointer> entries_;  // by request number, oldest first
  // The same entries by arrival, oldest first, for streams to find their place
  // at once. An entry let go leaves its place empty until the place reaches the
  // front or the empty places are as many as the held.
  struct Arrival {
    std::uint64_t arrival = 0;
    EntryPointer entry;  // null once let go
  };
  mutable std::deque<Arrival> arrivals_;
  mutable std::size_t arrivals_gone_ = 0;
  mutable std::uint64_t taken_arrival_ = 0;  // the last arrival taken in
  mutable std::uint64_t dropped_ = 0;
  mutable std::size_t messages_ = 0;
};

}  // namespace brevio::gateway
