// brevio.hpp - the C++ interface of the SMS gateway client library.
//
// The same records, exchanges and transfer-log lines as the C functions of brevio.h,
// with settings chosen at run time, messages as values, UTF-8 text, and an outcome
// for every message and every recipient of a list. Link brevio::cpp (a static
// library). No call throws for a gateway outcome or a network failure; only running
// out of memory throws (std::bad_alloc).
//
// Text: the value types (Account, Message, Recipient, PhoneNumber, ListCall) own
// their texts; the reports handed to callbacks refer to the library's for the
// call only. A client takes text either as UTF-8 (converted to code page 949 inside) or as
// code page 949 bytes passed through. A text that code page 949 cannot hold, or that
// is longer than the record field it goes into, fails the call before anything is
// sent, with a detail naming the field, its limit and the character; with
// Settings::cut_long_text a longer text is cut to its field as the C functions do.
//
// Threads: a Client may be used from many threads at once. A Session is used from
// one thread at a time. A list send with several connections runs its exchanges
// on threads of its own and reports on the calling thread.
#pragma once

// The C header: the version macros and the named byte limits
// (BREVIO_MESSAGE_MAX, ...) that the C++ interface checks texts against.
#include <brevio.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace brevio {

// ---------------------------------------------------------------------------
// Outcomes

// What became of one message, query or recipient. accepted is 0, so that an
// std::error_code made from an Outcome is false exactly when the gateway accepted.
enum class Outcome {
  accepted = 0,     // the gateway answered 'O'
  refused,          // the gateway answered 'X', whatever the transport
  other_status,     // the gateway answered another status byte (Result::status)
  bad_destination,  // a destination number part is missing or begins with a blank
  invalid_text,     // a text that code page 949 cannot hold, or that is not UTF-8
  text_too_long,    // a text longer than its record field
  bad_setting,      // a setting or an argument that cannot be used
  lookup_failed,    // the gateway host (or the protocol "tcp") could not be looked up
  connect_failed,   // no gateway host could be connected
  send_failed,      // the request did not go out whole
  receive_failed,   // the reply did not arrive whole, or not in time
  socket_library,   // the socket library could not be started, or is not version 2.2
  list_not_opened,  // the list file cannot be opened for reading
  not_attempted,    // not sent: an earlier failure stopped the list or the session
};

// The category of Outcome values; its messages say what happened in words.
const std::error_category& outcome_category() noexcept;
std::error_code make_error_code(Outcome outcome) noexcept;

// The two 32-bit values a gateway reply carries (their meaning is the gateway's).
struct ReplyValues {
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
};

// The result of one call. status, when set, is the gateway's own status byte,
// kept apart from the library's outcome.
struct Result {
  Outcome outcome = Outcome::not_attempted;
  std::optional<std::uint8_t> status;
  // For input errors: which field, its limit, the character; for lookup_failed
  // and connect_failed: the host, or the hosts and port tried.
  std::string detail;
  // What the matching C export returns for the same exchange (brevio.h), for logs
  // and for comparing with it; 0 when nothing was exchanged for an input error.
  std::int32_t code = 0;

  std::error_code error() const noexcept { return make_error_code(outcome); }
  bool accepted() const noexcept { return outcome == Outcome::accepted; }
  explicit operator bool() const noexcept { return accepted(); }
  // The outcome's words, followed by the detail when there is one.
  std::string text() const;
};

struct LoginResult : Result {
  // When the gateway answered 'O': its text (in the client's encoding), a
  // three-part number and two values.
  std::string text_answer;
  std::string no1, no2, no3;
  ReplyValues values;
};

struct BalanceResult : Result {
  ReplyValues values;  // when the gateway answered 'O'
};

struct SessionResult : Result {
  std::int32_t seq_no = 0;  // this message's number in the sequence, from 1
  // The closing record's values after the last message of the sequence, else the
  // full form's reply values, else zeros (as SMSSend writes them).
  ReplyValues values;
  bool closing = false;  // a closing record arrived whole with this message
};

// ---------------------------------------------------------------------------
// Settings

// One record on its way, for tracing: the connection's address, each record sent
// and each reply received, with the bytes as they cross the wire.
struct WireEvent {
  enum class Kind { connect, sent, received };
  Kind kind = Kind::connect;
  std::string address;  // dotted IPv4 address
  std::uint16_t port = 0;
  std::span<const std::uint8_t> bytes;  // sent or received; empty for connect
};

enum class Encoding {
  utf8,   // texts are UTF-8 and converted to code page 949; answers come back in UTF-8
  cp949,  // texts are code page 949 bytes, passed through as the C functions do
};

// Everything a client takes from outside. A default-constructed Settings holds the
// library's built-in values (the BREVIO_* build settings).
struct Settings {
  Settings();

  // Tried first (name or dotted address). A name that cannot be looked up ends
  // the call as lookup_failed, whose detail names it; no other host is tried then.
  std::string primary_host;
  // Tried by held connections when the primary host cannot be reached. Nothing
  // (the default): the built-in secondary host, which belongs with the built-in
  // primary one, so that with another primary_host there is none; an empty text:
  // none; a host: that host, whatever the primary.
  std::optional<std::string> secondary_host;
  std::uint16_t port = 0;                        // the gateway's port on both hosts
  std::chrono::milliseconds held_timeout{0};     // held: each send and each receive
  std::chrono::milliseconds direct_timeout{0};   // direct exchange: connect, each receive
  std::chrono::milliseconds record_deadline{0};  // the whole send or receive of a record
  // The transfer log directory with its trailing separator; nullopt: no log.
  std::optional<std::string> log_dir;
  // The substitution of the scrambled sends; the gateway must hold the same table.
  std::array<std::uint8_t, 256> scramble_table{};
  // Where the direct exchange reports its failures, one line each, as the C
  // functions write them to standard error; nullptr (the default): nowhere, the
  // results say it all.
  std::FILE* failure_reports = nullptr;
  Encoding encoding = Encoding::utf8;
  bool cut_long_text = false;  // cut texts to their fields instead of failing
  // Sees every connection, record and reply; called on the calling thread, or for
  // a list with several connections on the list's own threads, one call at a time.
  std::function<void(const WireEvent&)> wire_observer;
  // Builds every record and shows it to wire_observer but sends nothing: no
  // connection, no transfer log, no failure report. Every outcome is
  // not_attempted; replies read as zeros.
  bool dry_run = false;

  // Takes bytes as the scramble table after the check the build makes of its table
  // file: 256 bytes, a permutation, 0x00 to 0x20 mapped to themselves.
  std::error_code SetScrambleTable(std::span<const std::uint8_t> bytes);
  // Reads the table from a file of exactly 256 bytes, with the same check.
  std::error_code LoadScrambleTable(const std::string& path);
};

// Reads "host" or "host:port", as BREVIO_GATEWAY and the tool's --gateway take it:
// sets host, and port when one is given; bad_setting for an empty host, a host
// of digits and dots that is not a dotted address (as "0" or "70000"), or a port
// that is not 1 to 65535.
std::error_code ParseGateway(std::string_view text, std::string& host,
                             std::optional<std::uint16_t>& port);

// Applies the environment to settings, only when called: BREVIO_GATEWAY
// (host[:port]), BREVIO_SECONDARY_GATEWAY (host), BREVIO_LOG_DIR (a directory;
// empty: no log), BREVIO_SCRAMBLE_TABLE (a table file), BREVIO_HELD_TIMEOUT_MS,
// BREVIO_DIRECT_TIMEOUT_MS and BREVIO_RECORD_DEADLINE_MS. On a value that cannot
// be used, returns Outcome::bad_setting with the variable named in *why and leaves
// settings as they were.
std::error_code ApplyEnvironment(Settings& settings, std::string* why = nullptr);

// ---------------------------------------------------------------------------
// Values

// A telephone number, whole ("010-1234-5678", "01012345678", "02 555 0101") or as
// its three parts of up to four characters. It holds its own copy of the text, so
// a temporary std::string may be given.
class PhoneNumber {
 public:
  PhoneNumber() = default;
  PhoneNumber(std::string whole) : text_(std::move(whole)), is_whole_(true) {}
  PhoneNumber(std::string_view whole) : PhoneNumber(std::string(whole)) {}
  PhoneNumber(const char* whole) : PhoneNumber(std::string(whole)) {}
  PhoneNumber(std::string_view first, std::string_view second, std::string_view third);

  bool empty() const noexcept { return text_.empty(); }
  // The three parts; nothing when a whole number cannot be split. The views point
  // into this number, so a temporary's parts do not compile.
  std::optional<std::array<std::string_view, 3>> parts() const&;
  std::optional<std::array<std::string_view, 3>> parts() const&& = delete;
  // As given, when given whole; empty when given in parts.
  std::string_view whole() const noexcept { return is_whole_ ? text_ : std::string_view(); }

 private:
  // The whole number as given, or the three parts one after the other (one
  // string: a number in parts fits the short-string buffer, no allocation).
  std::string text_;
  std::size_t second_at_ = 0;  // in parts: where the second and third begin
  std::size_t third_at_ = 0;
  bool is_whole_ = false;
};

// The values below own their texts (std::string): a literal, a std::string or a
// temporary may be assigned, and nothing refers to the caller's memory.
struct Account {
  std::string user_id;
  std::string password;
  std::string user_code;
  std::string user_extra;
};

struct Message {
  PhoneNumber dest;
  PhoneNumber sender;  // the call-back number; may be empty
  std::string dest_name;
  std::string message;
  std::string reserve_date;  // YYYYMMDD...; empty: send at once ("00000000")
  std::string reserve_time;
  std::int32_t member_no = 0;
  std::string url;  // SendUrl only
};

// ---------------------------------------------------------------------------
// Lists

enum class ListContent {
  plain,               // as SMSBatchSend
  tabs_as_line_feeds,  // as SMSBatchSendEx
  secret,              // as SMSBatchSendSecret: message and name scrambled
  url,                 // as URLBatchSend, with ListCall::url
  scrambled [[deprecated("ListContent::secret, as the C exports say")]] = secret,
};

// What every recipient of a list shares. Recipient i (counted from 0 over the
// whole list, also when the send starts later) gets member_no + i.
struct ListCall {
  ListContent content = ListContent::plain;
  PhoneNumber sender;
  std::string reserve_date;  // empty: send at once
  std::string reserve_time;
  std::int32_t member_no = 0;
  std::string url;
};

struct Recipient {
  std::string dest_name;
  PhoneNumber dest;
  std::string message;
};

struct RecipientReport {
  std::size_t index = 0;  // in the whole list, from 0
  Outcome outcome = Outcome::not_attempted;
  std::optional<std::uint8_t> status;  // the gateway's answer, when one arrived
  std::string_view detail;             // for input errors
  // The recipient as the list gave it (the list's encoding), for the report.
  std::string_view dest_name;
  std::array<std::string_view, 3> dest;
};

// The most connections one list send opens at once (ListOptions::connections).
inline constexpr std::size_t kMaxListConnections = 256;

// on_recipient hears of every recipient from start_at on, in list order: those
// after a stop as not_attempted.
struct ListOptions {
  std::size_t start_at = 0;  // the first recipient to send; earlier ones are skipped
  // Recipients to leave out as well (indices in the whole list): a stopped run's
  // ListSummary::done_past_resume, given together with its resume_at as start_at.
  std::vector<std::size_t> skip;
  // Exchanges in flight at once, 1 to kMaxListConnections, each recipient still on a connection of
  // its own with the same record, member number and transfer-log line. 1 sends one
  // recipient after another, exactly as SMSBatchSend does. With more, reports,
  // progress and log lines still come in list order, on the calling thread; an
  // exchange that fails starts no further recipient, and those in flight finish.
  std::size_t connections = 1;
  // The list file's encoding when it is not the client's (a UTF-8 file may begin
  // with a byte order mark).
  std::optional<Encoding> file_encoding;
  // Called on the calling thread in list order. A callback that throws stops the
  // list as a stop request does and hears nothing more; once the exchanges in
  // flight have finished (and been logged), the exception leaves SendList.
  std::function<void(const RecipientReport&)> on_recipient;
  // After every recipient: how many of this run are done, and the list's length
  // when it is known (an in-memory list).
  std::function<void(std::size_t done, std::optional<std::size_t> total)> on_progress;
  // Just before a recipient's request goes out, with its index: on the calling
  // thread, or with several connections on the list's own threads, several at
  // once. For a journal that must know what may have reached the gateway; it
  // must not throw.
  std::function<void(std::size_t index)> on_start;
  // Once a recipient's reply has arrived whole, on the same thread as on_start,
  // before its report (which comes in list order, maybe later).
  std::function<void(std::size_t index)> on_reply;
  // Once a stop is requested no further recipient starts; those in flight finish
  // and are reported, the rest are not_attempted, and the summary's outcome is
  // not_attempted with resume_at the first recipient not sent.
  std::stop_token stop;
};

// The end of a list send. Every recipient from start_at on is counted once: the
// gateway accepted it, refused it ('X' or another status byte), it failed (its
// text, or the exchange that stopped the list), or it was not attempted.
struct ListSummary {
  Outcome outcome = Outcome::accepted;  // accepted: worked through; else what stopped it
  std::string detail;
  std::size_t accepted = 0;
  std::size_t refused = 0;
  std::size_t failed = 0;
  std::size_t not_attempted = 0;
  // The first recipient not sent: start_at for a send that resumes with exactly
  // the rest; the list's length when it was worked through.
  std::size_t resume_at = 0;
  // With several connections, the recipients after resume_at that were sent (or
  // failed on their own text) while the list was stopping, in list order: give
  // them as ListOptions::skip, so that the resumed send sends each recipient
  // exactly once. At most a few per connection; empty with one connection.
  std::vector<std::size_t> done_past_resume;
  std::size_t total = 0;  // the list's length
};

// One line of a list file (its line end taken off) as the list reader takes it,
// for a check before the list is sent: blank (white space only, skipped), or an
// entry when it holds a name, three number parts of digits that fit their fields,
// the separator and a message; else malformed, with what is wrong in problem. A
// carriage return inside the line reads as white space, as the reader reads it.
// In a UTF-8 list a line that is not UTF-8, or holds a character code page 949
// cannot hold, is unwritable: no entry of it can go as written.
struct ListLine {
  enum class Shape { blank, entry, malformed, unwritable };
  Shape shape = Shape::blank;
  std::string problem;
};
ListLine CheckListLine(std::string_view line, Encoding encoding = Encoding::cp949);

// A record's fields in words, for people: its kind and every field of its layout,
// texts in the given encoding, the password hidden, scrambled texts as their length.
// A 200-byte record reads as the short form of a held send.
std::string DescribeRecord(std::span<const std::uint8_t> record, Encoding encoding);

// The bytes in hex, 16 to a line behind their offset, each line ending in '\n';
// in a 328-byte record the password field's bytes show as "**".
std::string DumpRecord(std::span<const std::uint8_t> record);

// ---------------------------------------------------------------------------
// Client and Session

namespace detail {
struct ClientState;
class HeldWindow;
}  // namespace detail

// Secret is the word of the C exports (SMSSendSecret, ...): the message and the
// name go through the scramble table, which keeps nothing confidential.
enum class Content {
  plain,
  secret,
  scrambled [[deprecated("Content::secret, as the C exports say")]] = secret,
};

// The widest window a session takes (SessionOptions::window): the records ahead
// of their replies must fit the sockets' buffers, or a send would wait on a
// gateway that waits on it.
inline constexpr std::int32_t kMaxSessionWindow = 256;

struct SessionOptions {
  // Records sent before their replies are read, 1 to kMaxSessionWindow. 1 reads each reply
  // before the next record goes, exactly as SMSSend does. With more, the replies
  // are matched to the messages in order and the closing record is read after the
  // last reply; a gateway that closes or stalls gives each message in flight its
  // own outcome (receive_failed: no reply; send_failed: not sent) and ends the
  // sequence, so that no later reply is taken for another message's.
  std::int32_t window = 1;
  // Every message's result, in sequence order, once its reply has been read:
  // called on the calling thread from Send, Post, Flush or Close, never from the
  // destructor. A callback that throws hears nothing more; the session sends no
  // further message, reads the replies still awaited, and the exception leaves
  // the call that delivered the result.
  std::function<void(const SessionResult&)> on_result;
  // For gateways that repeat each request in its reply (the bundled emulator
  // does; the protocol does not promise it): with a window above 1, each reply
  // must carry its request's kind bytes and destination. A reply that does not
  // (stray bytes, a reply out of place) ends the window there: that message and
  // every later one in flight are receive_failed (in doubt), never given another
  // message's status. Off by default, as the C functions read replies.
  bool check_echo = false;
  // Once a stop is requested Send and Post send nothing more (not_attempted,
  // "stopped on request"); the replies in flight are still read.
  std::stop_token stop;
};

// A held connection carrying a numbered sequence of count messages: the first in
// the full form with the account, the others in the short form; the last one also
// reads the closing record. Move-only; closes itself.
class Session {
 public:
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Whether a gateway host answered; when not, opened() tells why.
  bool connected() const noexcept;
  const Result& opened() const noexcept { return opened_; }
  std::int32_t count() const noexcept { return count_; }
  std::int32_t next_seq_no() const noexcept { return next_; }

  // Sends the next message of the sequence and returns its result, once its reply
  // (with a window, every reply up to it) has been read. Past the count, on a
  // session that did not connect or whose sequence ended, or after Close:
  // not_attempted, nothing sent.
  SessionResult Send(const Message& message);
  // Sends the next message without waiting for its reply: while the window is
  // full, the oldest reply is read first; after the last message of the count,
  // every reply and the closing record. The results go to
  // SessionOptions::on_result. Returns the seq_no the message got, or 0 when
  // nothing was sent, with the reason in *why (its text, the count, the session).
  std::int32_t Post(const Message& message, Result* why = nullptr);
  // Reads every reply still awaited.
  void Flush();
  std::int32_t window() const noexcept { return options_.window; }
  // The closing record's values, once the last message has been sent and a closing
  // record has arrived whole; nothing when none came, or only part of one.
  const std::optional<ReplyValues>& closing_values() const noexcept { return closing_; }
  // Reads the replies still awaited, then closes the connection. The destructor
  // does the same without calling on_result.
  void Close();

 private:
  friend class Client;
  Session(std::shared_ptr<const detail::ClientState> state, const Account& account,
          std::int32_t count, Content content, SessionOptions options);
  void Deliver(const SessionResult& result);
  std::int32_t PostOne(const Message& message, Result* why);
  void FlushReplies() noexcept;  // reads every reply awaited
  void Release() noexcept;       // closes without a callback
  void Rethrow();                // what a callback threw, once the replies are read

  std::shared_ptr<const detail::ClientState> state_;
  std::string user_id_, password_, user_code_, user_extra_;  // code page 949
  std::int32_t connection_ = -1;
  bool open_ = false;
  std::int32_t count_ = 0;
  std::int32_t next_ = 1;
  Content content_ = Content::plain;
  Result opened_;
  std::optional<ReplyValues> closing_;
  SessionOptions options_;
  std::unique_ptr<detail::HeldWindow> window_;  // with a window above 1
  std::int32_t awaited_ = 0;                    // the message whose result Send returns
  SessionResult awaited_result_;
  std::exception_ptr thrown_;  // from on_result
  bool quiet_ = false;         // while closing without callbacks
};

class Client {
 public:
  explicit Client(Settings settings = Settings());
  // The settings as the client uses them: secondary_host is always given, empty
  // where a named primary host has none.
  const Settings& settings() const noexcept;

  // One message over a connection of its own ("bC", as SMSUnitSend).
  Result SendUnit(const Account& account, const Message& message) const;
  // One message scrambled, by the direct exchange ("QX", as SMSUnitSendSecret).
  Result SendUnitSecret(const Account& account, const Message& message) const;
  // One message with message.url ("IC", as URLUnitSend).
  Result SendUrl(const Account& account, const Message& message) const;

  // The earlier names of SendUnit and SendUnitSecret, kept for one release.
  [[deprecated("SendUnit, as SMSUnitSend")]] Result Send(const Account& account,
                                                         const Message& message) const {
    return SendUnit(account, message);
  }
  [[deprecated("SendUnitSecret, as SMSUnitSendSecret")]] Result SendScrambled(
      const Account& account, const Message& message) const {
    return SendUnitSecret(account, message);
  }

  // The login query ("aC", user_id and password, as UserLogin).
  LoginResult Login(const Account& account) const;
  // The balance query ("JC", user_id and user_code, as UserCashCheck).
  BalanceResult Balance(const Account& account, std::uint8_t query_code = 0) const;

  // A held connection for a sequence of count messages (1 or more; at most 99999
  // scrambled). A session that could not open reports why in opened().
  Session OpenSession(const Account& account, std::int32_t count, Content content = Content::plain,
                      const SessionOptions& options = {}) const;

  // Every recipient of an in-memory list, one direct exchange each, each with its
  // transfer-log line; stops at the first exchange that fails.
  ListSummary SendList(const Account& account, const ListCall& call,
                       std::span<const Recipient> recipients,
                       const ListOptions& options = {}) const;
  // Every entry of a list file, read as SMSBatchSend reads it (in the client's
  // encoding), with the same records and transfer-log lines.
  ListSummary SendListFile(const Account& account, const ListCall& call, const std::string& path,
                           const ListOptions& options = {}) const;

 private:
  std::shared_ptr<const detail::ClientState> state_;
};

}  // namespace brevio

template <>
struct std::is_error_code_enum<brevio::Outcome> : std::true_type {};
