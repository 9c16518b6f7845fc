#include "expected_results.h"

#include "brevio.h"
#include "records/wire_facts.h"

namespace brevio::soak {
namespace {

std::int32_t Signed(std::uint8_t status) { return static_cast<std::int8_t>(status); }

std::int32_t HeldResult(std::uint8_t status) {
  if (status == 'O') return BREVIO_OK;
  if (status == 'X') return BREVIO_REFUSED;
  return Signed(status);
}

std::int32_t DirectResult(std::uint8_t status) {
  return status == 'O' ? BREVIO_OK : Signed(status);
}

// Whether the direct exchange gets a reply at all: a reply that stops before its
// status byte, a close, a reset or silence end it with -5.
bool DirectReplies(const CallPlan& plan) {
  switch (plan.fault) {
    case Fault::short_reply:
      return plan.short_bytes > records::kStatusOffset;
    case Fault::close:
    case Fault::reset:
    case Fault::silence:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool EndsConnection(Fault fault) {
  return fault == Fault::short_reply || fault == Fault::close || fault == Fault::reset ||
         fault == Fault::silence;
}

bool DirectExchangeFails(Hosts hosts, const CallPlan& plan) {
  return hosts != Hosts::both || !DirectReplies(plan);
}

std::set<std::int32_t> ExpectedResults(Style style, Hosts hosts, const CallPlan& plan) {
  switch (style) {
    case Style::held_send:
    case Style::held_single:
      if (hosts == Hosts::none) {
        return {style == Style::held_send ? BREVIO_SEND_INCOMPLETE : BREVIO_NO_GATEWAY};
      }
      if (EndsConnection(plan.fault)) return {BREVIO_RECEIVE_INCOMPLETE};
      return {HeldResult(ReplyStatus(plan))};
    case Style::direct:
      if (hosts != Hosts::both) return {BREVIO_CONNECT_FAILED};
      if (!DirectReplies(plan)) return {BREVIO_RECEIVE_FAILED};
      return {DirectResult(ReplyStatus(plan))};
    case Style::list:
      if (hosts != Hosts::both) return {BREVIO_CONNECT_FAILED};
      return {DirectReplies(plan) ? BREVIO_OK : BREVIO_RECEIVE_FAILED};
  }
  return {};
}

}  // namespace brevio::soak
