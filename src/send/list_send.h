// The list loop that the list-file sends share: the gateway address prepared once,
// then for every entry of the list file one record, one direct exchange and one
// transfer-log line, up to the first exchange that fails.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "records/field.h"
#include "records/gateway_record.h"
#include "send/list_file_reader.h"
#include "transport/core_settings.h"
#include "transport/direct_exchange.h"
#include "transport/result_code.h"
#include "transport/socket_library.h"

namespace brevio::send {

// What sets one list-file send apart from the others.
struct ListKind {
  // The record of one entry, from the call's fields and the entry's.
  std::function<records::GatewayRecord(const records::MessageFields&)> build;
  MessageRule message;
  // Where the record carries the name that the entry's log line shows: the reply's
  // bytes after a completed exchange, the request's own after a failed one.
  records::TextField dest_name;
};

// What became of one entry: where its exchange failed, else the reply's status.
struct EntryResult {
  transport::DirectFailure failure = transport::DirectFailure::none;
  std::uint8_t status = 0;
};

// The four texts of an entry's log line, copied out of the record.
struct EntryLine {
  char dest_name[kListNameLimit + 1] = {};
  char dest_no1[kListNumberLimit + 1] = {};
  char dest_no2[kListNumberLimit + 1] = {};
  char dest_no3[kListNumberLimit + 1] = {};
};

// One entry ready for its exchange: the record, and the number parts of its log
// line as the request carries them (the reply overwrites them).
struct PreparedEntry {
  records::GatewayRecord record{};
  EntryLine line;
};

// The three steps of one entry, for runners that exchange several entries at once
// and log them in list order: the record from fields; the exchange (on any
// thread); the log line, chosen by the failure or by the reply's status.
PreparedEntry PrepareListEntry(const ListKind& kind, const records::MessageFields& fields);
EntryResult FinishListEntry(const transport::CoreSettings& settings, const ListKind& kind,
                            PreparedEntry& entry, transport::DirectFailure failure);

// One entry: its record from fields, one direct exchange to target and the entry's
// transfer-log line, chosen by the failure or by the reply's status.
EntryResult SendListEntry(const transport::CoreSettings& settings,
                          const transport::DirectAddress& target, const ListKind& kind,
                          const records::MessageFields& fields);

// The member number of the entry at index of a list whose first entry has
// first. The counter is 32 bits wide and wraps, as the record's field does.
std::int32_t MemberNoAt(std::int32_t first, std::size_t index);

// The fields of the entry at index: the call's, with the entry's name, number
// parts, message and member number.
records::MessageFields EntryFields(const records::MessageFields& call, std::size_t index,
                                   const char* dest_name, const records::NumberParts& dest,
                                   const char* message);

// The steps every list send takes, whoever schedules its exchanges (one at a time
// for the C exports, over several connections for the C++ interface): the socket
// library started, the list file opened, the gateway address prepared once, the
// entries read in turn, and at the end the list's read error and the socket
// library's version.
class ListSequence {
 public:
  explicit ListSequence(const transport::CoreSettings& settings);
  ListSequence(const ListSequence&) = delete;
  ListSequence& operator=(const ListSequence&) = delete;

  // Whether the socket library started (else the call gives -9).
  bool started() const { return library_.started(); }
  // Opens the list file; false when it cannot be opened (-1).
  bool Open(const char* list_path);
  // Prepares the gateway address: BREVIO_OK, or -2 after writing the reason to
  // the error stream.
  ResultCode Prepare();
  const transport::DirectAddress& target() const { return target_; }
  const transport::SocketLibrary& library() const { return library_; }

  // The next entry of the opened list; false at its end or after a read error.
  template <typename Entry>
  bool Read(Entry& entry, const MessageRule& rule) {
    return list_ && list_->ReadEntry(entry, rule);
  }
  // Closes the list file: -1 when it could not be read to its end, else 1, or
  // -7 when the socket library is not 2.2.
  ResultCode Close();

 private:
  const transport::CoreSettings& settings_;
  transport::SocketLibrary library_;
  std::optional<ListFileReader> list_;
  transport::DirectAddress target_;
};

// call carries the account, sender and reservation fields, and in member_no the
// member number of the first entry; each further entry gets one more.
// Returns 1 when the list was worked through, whatever the gateway answered;
// -1 when list_path cannot be opened; -2 when the gateway address cannot be
// prepared; -3, -4 or -5 for the first failed exchange, after which no entry is
// sent; -7 when the socket library is not 2.2 (after the whole list); -9 when it
// cannot be started.
ResultCode SendList(const transport::CoreSettings& settings, const char* list_path,
                    const records::MessageFields& call, const ListKind& kind);

}  // namespace brevio::send
