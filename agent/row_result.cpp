/*
 * Turns the outcome of one send into the state, text and retry delay to store for its row.
 * Failures before the gateway was reached go back to queued with a growing delay until the tries
 * run out, while a send or receive that broke off becomes in_doubt and is not retried here.
 * RowProblem checks a row's fields on their own, and NotSent and Rejected build results for rows
 * that were not sent.
 */
#include "row_result.h"

#include <algorithm>

#include "common/outcome_name.h"

namespace brevio::agent {
namespace {

bool Digits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Words(const Result& sent) {
  return sent.detail.empty() ? make_error_code(sent.outcome).message() : sent.detail;
}

}  // namespace

std::optional<std::string> RowProblem(const NewRow& row) {
  if (row.url && row.secret) return "a row is either a URL message or secret, not both";
  // An empty reserve_at passes like an absent one.
  if (row.reserve_at && !row.reserve_at->empty()) {
    const std::size_t size = row.reserve_at->size();
    if (!Digits(*row.reserve_at) || (size != 8 && size != 12 && size != 14)) {
      return "reserve_at '" + *row.reserve_at + "' is not YYYYMMDD, YYYYMMDDHHMM or YYYYMMDDHHMMSS";
    }
  }
  return std::nullopt;
}

RowResult ResultOf(const ClaimedRow& row, const Result& sent, const RetryRule& rule) {
  RowResult result;
  result.id = row.id;
  result.outcome = cli::OutcomeName(sent.outcome);
  result.code = sent.code;
  switch (sent.outcome) {
    case Outcome::accepted:
      result.state = RowState::accepted;
      break;
    case Outcome::refused:
      result.state = RowState::refused;
      break;
    case Outcome::other_status: {
      result.state = RowState::failed;
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Split into two hex digits, so 63 reads 0x3F; a missing status reads 0x00.
      const std::uint8_t status = sent.status.value_or(0);
      result.detail = std::string("the gateway answered status byte 0x") + kHex[status >> 4] +
                      kHex[status & 15];
      break;
    }
    case Outcome::bad_destination:
    case Outcome::invalid_text:
    case Outcome::text_too_long:
    case Outcome::bad_setting:
      // Refused by the interface before anything was sent.
      result.state = RowState::rejected;
      result.detail = Words(sent);
      break;
    case Outcome::lookup_failed:
    case Outcome::connect_failed:
    case Outcome::socket_library:
      // Nothing can have reached the gateway: try again later, up to the limit.
      result.detail = Words(sent);
      // attempts already includes this try, so with a limit of 5 the fifth failure is final.
      if (row.attempts >= rule.max_attempts) {
        result.state = RowState::failed;
        result.detail += " (" + std::to_string(row.attempts) + " tries)";
      } else {
        result.state = RowState::queued;
        auto delay = rule.first_delay;
        // With a first delay of 1000 ms, the first failure waits 1 s and the fourth 8 s. Stopping
        // at longest_delay also keeps the doubling from overflowing.
        for (std::int32_t i = 1; i < row.attempts && delay < rule.longest_delay; ++i) delay *= 2;
        result.retry_after = std::min(delay, rule.longest_delay);
      }
      break;
    case Outcome::send_failed:
    case Outcome::receive_failed:
      // Part of the request, or all of it, may have reached the gateway.
      result.state = RowState::in_doubt;
      result.detail = Words(sent) + "; the request may have reached the gateway";
      break;
    case Outcome::list_not_opened:
    case Outcome::not_attempted:
      // Starts from a fresh result, so the code copied above is dropped.
      return NotSent(row);
  }
  return result;
}

RowResult NotSent(const ClaimedRow& row) {
  RowResult result;
  result.id = row.id;
  result.state = RowState::queued;
  result.outcome = cli::OutcomeName(Outcome::not_attempted);
  return result;
}

RowResult Rejected(const ClaimedRow& row, std::string detail) {
  RowResult result;
  result.id = row.id;
  result.state = RowState::rejected;
  result.outcome = cli::OutcomeName(Outcome::bad_setting);
  result.detail = std::move(detail);
  return result;
}

}  // namespace brevio::agent
