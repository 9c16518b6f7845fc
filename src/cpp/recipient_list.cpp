// Client::SendList and Client::SendListFile: the list loop of the list-file sends,
// with each recipient's outcome reported and counted, and a place to resume.
// The list takes the steps of send::ListSequence, as SMSBatchSend and its kin do,
// and each recipient goes through the same record, exchange and transfer-log
// line (send::SendListEntry, or its three steps over several connections); the
// loop around them only converts, counts, schedules and reports.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "brevio/brevio.hpp"
#include "client_state.h"
#include "form_limits.h"
#include "message_texts.h"
#include "parallel_list.h"
#include "send/batch_send.h"
#include "send/list_file_reader.h"
#include "send/list_send.h"
#include "text/utf8.h"
#include "transport/direct_exchange.h"

namespace brevio {
namespace {

using cpp::Cut;
using cpp::FieldTexts;

send::ListVariant VariantOf(ListContent content) {
  switch (content) {
    case ListContent::plain:
      return send::ListVariant::plain;
    case ListContent::tabs_as_line_feeds:
      return send::ListVariant::tabs_as_line_feeds;
    case ListContent::secret:
      return send::ListVariant::scrambled;
    case ListContent::url:
      break;
  }
  return send::ListVariant::url;
}

const cpp::FormLimits& CallForm(ListContent content) {
  if (content == ListContent::secret) return cpp::limits::kScrambled;
  if (content == ListContent::url) return cpp::limits::kUrlBatch;
  return cpp::limits::kCommon;
}

// A value cut short by the reader may end inside a UTF-8 character: drop what
// it kept of that character. Bytes that begin no character stay, for the
// conversion to refuse.
std::string_view WholeUtf8(std::string_view value) {
  return value.substr(0, value.size() - text::Utf8CutTail(value));
}

// One recipient's texts, as the list file gives them.
struct EntryTexts {
  std::string_view dest_name;
  std::array<std::string_view, 3> dest;
  std::string_view message;
};

class ListRun {
 public:
  ListRun(const detail::ClientState& state, const ListCall& call, const ListOptions& options,
          send::ListSequence& sequence)
      : state_(state),
        call_(call),
        options_(options),
        sequence_(sequence),
        kind_(send::ListKindOf(state.core, VariantOf(call.content), "")),
        call_texts_(state.Texts()) {}

  // Checks the call's own texts, starts the socket library and prepares the
  // gateway address; false with the summary's outcome set when the list cannot go.
  bool Start(const Account& account) {
    if (!CheckOptions()) return false;
    const cpp::FormLimits& form = CallForm(call_.content);
    Message shared;
    shared.sender = call_.sender;
    shared.reserve_date = call_.reserve_date;
    shared.reserve_time = call_.reserve_time;
    shared.url = call_.url;
    shared.member_no = call_.member_no;
    shared.dest = PhoneNumber("", "", "");
    const char* url = nullptr;
    if (!cpp::TakeAccount(call_texts_, account, form, fields_.account) ||
        !cpp::TakeMessage(call_texts_, shared, form, fields_,
                          call_.content == ListContent::url ? &url : nullptr)) {
      return Stop(call_texts_.failure());
    }
    if (url != nullptr) kind_ = send::ListKindOf(state_.core, send::ListVariant::url, url);
    if (!sequence_.started()) return Stop({Outcome::socket_library, std::nullopt, {}});
    return true;
  }

  bool Prepare() {
    if (sequence_.Prepare() != BREVIO_OK) {
      return Stop({Outcome::lookup_failed, std::nullopt, {}});
    }
    if (options_.connections > 1) {
      parallel_ =
          std::make_unique<cpp::ParallelList>(state_.core, sequence_.target(), options_.connections,
                                              [this](cpp::ListSlot& slot) { Delivered(slot); });
      parallel_->OnExchange(options_.on_start, options_.on_reply);
      parallel_->OnPrepare([this](cpp::ListSlot& slot) { Prepare(slot); });
    }
    return true;
  }

  // Checks the options that shape the run, before anything is sent.
  bool CheckOptions() {
    if (options_.connections < 1 || options_.connections > kMaxListConnections) {
      return Stop({Outcome::bad_setting, std::nullopt,
                   std::string("connections ") + std::to_string(options_.connections) +
                       " is not 1 to " + std::to_string(kMaxListConnections)});
    }
    skip_.assign(options_.skip.begin(), options_.skip.end());
    std::sort(skip_.begin(), skip_.end());
    return true;
  }

  // The list file could not be read past the entry at index: the list ends there,
  // and a resumed run starts with the entries never read.
  void ReadFailed(std::size_t index, std::string path) {
    if (stopped_) return;
    Stop({Outcome::list_not_opened, std::nullopt, std::move(path)});
    resume_at_ = std::max(index, options_.start_at);
  }

  bool Stop(const Result& why) {
    if (!resume_at_) resume_at_ = options_.start_at;
    StopReason(why);
    return false;
  }

  // The caller asked to stop, or a report threw: no recipient starts from now on,
  // those in flight finish, and the first one not sent is where to resume.
  void Cancel(std::string why) {
    if (!stopped_) StopReason({Outcome::not_attempted, std::nullopt, std::move(why)});
    if (parallel_) parallel_->Stop();
  }

  void StopReason(const Result& why) {
    summary_.outcome = why.outcome;
    summary_.detail = why.detail;
    stopped_ = true;
  }

  // Recipient index: skipped before start_at and when a previous run sent it,
  // counted as not attempted once the list has stopped, else converted, checked
  // and sent.
  void Entry(std::size_t index, const EntryTexts& entry, const Result* unusable = nullptr) {
    summary_.total = index + 1;
    if (index < options_.start_at || Skipped(index)) return;
    if (!stopped_ && options_.stop.stop_requested()) Cancel("stopped on request");
    // With several connections even a recipient after the stop takes its turn
    // behind those still in flight, so that reports stay in list order.
    if (parallel_) return Hand(index, entry, unusable, stopped_ || parallel_->stopped());
    if (stopped_) return NotAttempted(index, entry);
    FieldTexts texts(options_.file_encoding.value_or(state_.settings.encoding),
                     state_.settings.cut_long_text);
    Result outcome;
    if (unusable != nullptr) {
      outcome = *unusable;
    } else if (const std::optional<records::MessageFields> fields = Fields(texts, index, entry)) {
      if (options_.on_start) options_.on_start(index);
      const send::EntryResult sent =
          send::SendListEntry(state_.core, sequence_.target(), kind_, *fields);
      if (options_.on_reply && sent.failure == transport::DirectFailure::none) {
        options_.on_reply(index);
      }
      outcome = Exchanged(sent);
    } else {
      outcome = texts.failure();
    }
    Count(index, entry, outcome);
  }

  // The list's end: where to resume, and the socket library's version.
  ListSummary Finish(const transport::SocketLibrary* library) {
    if (parallel_) parallel_->Drain();
    if (thrown_) std::rethrow_exception(thrown_);
    if (!resume_at_) resume_at_ = summary_.total;
    summary_.resume_at = std::min(*resume_at_, summary_.total);
    if (library != nullptr && !stopped_ && !library->IsVersion22()) {
      summary_.outcome = Outcome::socket_library;
    }
    return summary_;
  }

  // Counts the list's remaining length when it stopped before its first entry.
  void NotStarted(std::size_t total) {
    summary_.total = total;
    summary_.not_attempted = total > options_.start_at ? total - options_.start_at : 0;
  }

  // An in-memory list's length, for the progress reports.
  void KnowTotal(std::size_t total) { known_total_ = total; }

 private:
  // Whether an earlier run sent the recipient already; the indices come in order.
  bool Skipped(std::size_t index) {
    while (next_skip_ < skip_.size() && skip_[next_skip_] < index) ++next_skip_;
    return next_skip_ < skip_.size() && skip_[next_skip_] == index;
  }

  Result Exchanged(const send::EntryResult& sent) const {
    Result outcome;
    if (sent.failure != transport::DirectFailure::none) {
      outcome = cpp::DirectOutcome(transport::DirectFailureCode(sent.failure), std::nullopt);
    } else {
      outcome = {cpp::StatusOutcome(sent.status), sent.status, {}};
      outcome.code = sent.status == 'O' ? BREVIO_OK : SignedStatus(sent.status);
    }
    return state_.Done(std::move(outcome));
  }

  // A recipient after the list stopped: counted, and reported as not_attempted.
  // Whichever recipient comes first in list order without having been sent is
  // where a resumed run starts, whatever order the connections stopped in.
  void NotAttempted(std::size_t index, const EntryTexts& entry) {
    ++summary_.not_attempted;
    if (!resume_at_) resume_at_ = index;
    RecipientReport report;
    report.index = index;
    report.dest_name = entry.dest_name;
    report.dest = entry.dest;
    Tell(report);  // not_attempted
  }

  // The caller's callbacks: one that throws stops the list as a stop request
  // does, hears nothing more, and its exception leaves the list at its end.
  void Tell(const RecipientReport& report) {
    if (!options_.on_recipient || thrown_) return;
    try {
      options_.on_recipient(report);
    } catch (...) {
      Threw();
    }
  }
  void Progress() {
    if (!options_.on_progress || thrown_) return;
    try {
      options_.on_progress(done_, known_total_);
    } catch (...) {
      Threw();
    }
  }
  void Threw() {
    thrown_ = std::current_exception();
    Cancel("a report threw");
  }

  // With several connections: the recipient's texts, or its outcome when it
  // cannot go or the list has stopped, into the next slot of the parallel run.
  void Hand(std::size_t index, const EntryTexts& entry, const Result* unusable, bool stopped) {
    cpp::ListSlot& slot = parallel_->Next();
    slot.index = index;
    slot.dest_name.assign(entry.dest_name);
    for (std::size_t part = 0; part < entry.dest.size(); ++part) {
      slot.dest[part].assign(entry.dest[part]);
    }
    slot.exchange = false;
    slot.to_prepare = false;
    if (stopped) {
      slot.settled = Result{};  // not_attempted
    } else if (unusable != nullptr) {
      slot.settled = *unusable;
    } else {
      slot.message.assign(entry.message);
      slot.to_prepare = true;
    }
    parallel_->Submit(slot);
  }

  // On a connection's thread: the slot's texts converted and checked, and its
  // record, or the reason its text cannot go. Reads only what the run does not
  // change while it sends.
  void Prepare(cpp::ListSlot& slot) const {
    FieldTexts texts(options_.file_encoding.value_or(state_.settings.encoding),
                     state_.settings.cut_long_text);
    const EntryTexts entry{
        slot.dest_name, {slot.dest[0], slot.dest[1], slot.dest[2]}, slot.message};
    if (const std::optional<records::MessageFields> fields = Fields(texts, slot.index, entry)) {
      slot.entry = send::PrepareListEntry(kind_, *fields);
      slot.exchange = true;
    } else {
      slot.settled = texts.failure();
    }
  }

  // A slot back from the parallel run, in list order: its log line, its count and
  // its report. One that never started (the list stopped) is not attempted.
  void Delivered(cpp::ListSlot& slot) {
    const bool stopped =
        slot.exchange ? !slot.started : slot.settled.outcome == Outcome::not_attempted;
    if (stopped) {
      return NotAttempted(slot.index,
                          {slot.dest_name, {slot.dest[0], slot.dest[1], slot.dest[2]}, {}});
    }
    const Result outcome =
        slot.exchange
            ? Exchanged(send::FinishListEntry(state_.core, kind_, slot.entry, slot.failure))
            : slot.settled;
    Count(slot.index, {slot.dest_name, {slot.dest[0], slot.dest[1], slot.dest[2]}, {}}, outcome);
  }

  std::optional<records::MessageFields> Fields(FieldTexts& texts, std::size_t index,
                                               const EntryTexts& entry) const {
    const send::MessageRule& rule = kind_.message;
    const bool utf8 = options_.file_encoding.value_or(state_.settings.encoding) == Encoding::utf8;
    std::string message(entry.message);
    if (rule.tabs_as_line_feeds) {
      for (char& c : message) c = c == '\t' ? '\n' : c;
    }
    const auto value = [&](std::string_view text) { return utf8 ? WholeUtf8(text) : text; };
    const char* dest_name = texts.Take(value(entry.dest_name), "dest_name", send::kListNameLimit);
    const records::NumberParts dest{
        texts.Take(value(entry.dest[0]), "dest_no1", send::kListNumberLimit, Cut::bytes),
        texts.Take(value(entry.dest[1]), "dest_no2", send::kListNumberLimit, Cut::bytes),
        texts.Take(value(entry.dest[2]), "dest_no3", send::kListNumberLimit, Cut::bytes)};
    const char* text = texts.Take(value(message), "message", rule.limit,
                                  rule.whole_characters ? Cut::characters : Cut::bytes);
    if (texts.failed()) return std::nullopt;
    return send::EntryFields(fields_, index, dest_name, dest, text);
  }

  void Count(std::size_t index, const EntryTexts& entry, const Result& outcome) {
    bool sent_or_settled = true;
    switch (outcome.outcome) {
      case Outcome::accepted:
        ++summary_.accepted;
        break;
      case Outcome::refused:
      case Outcome::other_status:
        ++summary_.refused;
        break;
      case Outcome::not_attempted:  // a dry run
        ++summary_.not_attempted;
        sent_or_settled = false;
        break;
      case Outcome::invalid_text:
      case Outcome::text_too_long:
      case Outcome::bad_destination:
        ++summary_.failed;
        break;
      default:  // the exchange failed: the list stops here
        ++summary_.failed;
        sent_or_settled = false;
        if (!resume_at_) resume_at_ = index;
        if (!stopped_) Stop(outcome);
        break;
    }
    // With several connections the exchanges in flight past the first failure
    // finish: a resumed run must not send them again.
    if (sent_or_settled && resume_at_ && index > *resume_at_) {
      summary_.done_past_resume.push_back(index);
    }
    ++done_;
    Tell({index, outcome.outcome, outcome.status, outcome.detail, entry.dest_name, entry.dest});
    Progress();
  }

  const detail::ClientState& state_;
  const ListCall& call_;
  const ListOptions& options_;
  send::ListSequence& sequence_;
  send::ListKind kind_;
  FieldTexts call_texts_;  // keeps the call's texts for fields_
  records::MessageFields fields_;
  ListSummary summary_;
  bool stopped_ = false;
  std::size_t done_ = 0;
  std::optional<std::size_t> resume_at_;
  std::optional<std::size_t> known_total_;
  std::exception_ptr thrown_;      // from a callback
  std::vector<std::size_t> skip_;  // options_.skip in order
  std::size_t next_skip_ = 0;
  // Declared last: its threads end before the members they deliver to.
  std::unique_ptr<cpp::ParallelList> parallel_;
};

}  // namespace

ListSummary Client::SendList(const Account& account, const ListCall& call,
                             std::span<const Recipient> recipients,
                             const ListOptions& options) const {
  send::ListSequence sequence(state_->core);
  ListRun run(*state_, call, options, sequence);
  run.KnowTotal(recipients.size());
  if (!run.Start(account) || !run.Prepare()) {
    run.NotStarted(recipients.size());
    return run.Finish(nullptr);
  }
  for (std::size_t index = 0; index < recipients.size(); ++index) {
    const Recipient& recipient = recipients[index];
    const std::optional<std::array<std::string_view, 3>> dest = recipient.dest.parts();
    if (!dest) {
      const Result unusable{Outcome::bad_destination, std::nullopt,
                            std::string("dest_no: \"") + std::string(recipient.dest.whole()) +
                                "\" is not a telephone number (write it as 010-1234-5678)"};
      run.Entry(index, {recipient.dest_name, {}, recipient.message}, &unusable);
      continue;
    }
    run.Entry(index, {recipient.dest_name, *dest, recipient.message});
  }
  return run.Finish(&sequence.library());
}

ListSummary Client::SendListFile(const Account& account, const ListCall& call,
                                 const std::string& path, const ListOptions& options) const {
  send::ListSequence sequence(state_->core);
  ListRun run(*state_, call, options, sequence);
  if (!run.Start(account)) {
    run.NotStarted(0);
    return run.Finish(nullptr);
  }
  if (!sequence.Open(path.c_str())) {
    run.Stop({Outcome::list_not_opened, std::nullopt, path});
    run.NotStarted(0);
    return run.Finish(nullptr);
  }
  const bool prepared = run.Prepare();
  // The entries are read with room to spare and cut or refused after conversion;
  // tabs become line feeds once the message is taken.
  send::WideListEntry entry;
  const send::MessageRule wide{entry.message.max(), false, false};
  std::size_t index = 0;
  const bool utf8 = options.file_encoding.value_or(state_->settings.encoding) == Encoding::utf8;
  while (sequence.Read(entry, wide)) {
    std::string_view name = entry.dest_name.view();
    // A UTF-8 file may begin with a byte order mark, which is no part of a name.
    if (utf8 && index == 0 && name.starts_with("\xEF\xBB\xBF")) name.remove_prefix(3);
    run.Entry(index++, {name,
                        {entry.dest_no1.view(), entry.dest_no2.view(), entry.dest_no3.view()},
                        entry.message.view()});
  }
  if (sequence.Close() == BREVIO_DIRECT_BAD_INPUT) run.ReadFailed(index, path);
  return run.Finish(prepared ? &sequence.library() : nullptr);
}

}  // namespace brevio
