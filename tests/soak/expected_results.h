// The results the README documents for each export under each fault of the soak,
// and which the soak's own setting makes the one to expect: a gateway host that is
// down, a reply the gateway spoils, a bad destination, a list file that is not there.
#pragma once

#include <cstdint>
#include <set>

#include "fault_plan.h"

namespace brevio::soak {

// Which gateway hosts listen during a round of the soak.
enum class Hosts { both, secondary_only, none };

// The three ways exports reach the gateway.
enum class Style {
  held_send,    // SMSSend, SMSSendSecret over a connection from SMSConnect
  held_single,  // SMSUnitSend, URLUnitSend: a held-style connection of their own
  direct,       // SMSUnitSendSecret, UserLogin, UserCashCheck
  list,         // the four list-file sends; the plan is that of the list's last entry
};

// The result of one call whose request meets plan, with these hosts listening.
// A held send whose connection an earlier fault ended may get 22 or 23.
std::set<std::int32_t> ExpectedResults(Style style, Hosts hosts, const CallPlan& plan);

// True for the faults after which a held connection carries nothing more.
bool EndsConnection(Fault fault);

// True when the direct exchange of a call fails (a host down, no reply), which
// writes one message to the error stream. A status byte that reads as -3 or -5 is
// no failure and writes none.
bool DirectExchangeFails(Hosts hosts, const CallPlan& plan);

}  // namespace brevio::soak
