// What a Client shares with its sessions: its settings, and the library's own
// settings made from them, which point into them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "brevio/brevio.hpp"
#include "records/gateway_record.h"
#include "tapped_sockets.h"
#include "text_fields.h"
#include "transport/core_settings.h"
#include "transport/result_code.h"

namespace brevio::detail {

struct ClientState {
  explicit ClientState(Settings given);
  ~ClientState();
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;

  cpp::FieldTexts Texts() const { return {settings.encoding, settings.cut_long_text}; }
  // A dry run's outcomes are all not_attempted, whatever the zeros read as. A
  // connection outcome says where: the host that could not be looked up, or the
  // hosts and port tried (held: the primary, then any secondary host).
  Result Done(Result result, bool held = false) const {
    if (settings.dry_run) {
      result.outcome = Outcome::not_attempted;
    } else if (result.detail.empty() && (result.outcome == Outcome::lookup_failed ||
                                         result.outcome == Outcome::connect_failed)) {
      return Located(std::move(result), held);
    }
    return result;
  }
  Result Located(Result result, bool held) const;
  std::string Where(Outcome outcome, bool held) const;

  Settings settings;
  transport::CoreSettings core;
  std::FILE* discarded = nullptr;              // the null device, when failure reports go nowhere
  std::unique_ptr<cpp::TappedSockets> tapped;  // when observed or a dry run
};

}  // namespace brevio::detail

namespace brevio::cpp {

// The outcome of a held-style call (SMSUnitSend, URLUnitSend, SMSSend): from the
// reply's status when one arrived, else from the transport's result code.
Result HeldOutcome(ResultCode code, const ReplyStatus& status);
// The outcome of a direct-exchange call (SMSUnitSendSecret, the queries, a list).
Result DirectOutcome(ResultCode code, const ReplyStatus& status);
// 'O' accepted, 'X' refused, anything else other_status.
Outcome StatusOutcome(std::uint8_t status);

// The parts of a telephone number for the record, or null with the reason kept.
struct NumberTexts {
  const char* first = "";
  const char* second = "";
  const char* third = "";
  records::NumberParts parts() const { return {first, second, third}; }
};
// name is the field's stem ("dest_no" gives "dest_no1" ...); a whole number that
// cannot be split is a bad destination.
bool TakeNumber(FieldTexts& texts, const PhoneNumber& number, const char* name, std::size_t limit,
                Cut cut, NumberTexts& out);

// The reservation date as the record takes it: empty means at once.
std::string_view ReserveDate(std::string_view given);

}  // namespace brevio::cpp
