// What the soak's gateway does with each call: a fault drawn per call, kept under
// the call's number until the gateway reads the request that carries it (in
// member_no, or in user_id for the account queries), and the scripted gateway's
// script that looks the plan up and plays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "scripted_gateway.h"

namespace brevio::soak {

enum class Fault {
  none,         // the reply with status 'O'
  refusal,      // status 'X'
  status_byte,  // any other status byte
  pieces,       // the 'O' reply in several pieces
  late,         // the 'O' reply after a pause well within the time limits
  short_reply,  // the first bytes of the 'O' reply, then the connection closes
  garbage,      // a reply of random bytes
  close,        // the connection closes before any reply
  reset,        // the connection is reset before any reply
  silence,      // no reply at all: the call runs into its time limit
};

const char* FaultName(Fault fault);

struct CallPlan {
  Fault fault = Fault::none;
  std::uint8_t status = 'O';          // status_byte: the byte; garbage: what the reply holds there
  std::size_t short_bytes = 0;        // short_reply: how many bytes arrive
  std::vector<std::uint8_t> garbage;  // garbage: the whole reply
  bool closing = false;               // a closing record follows the reply
  bool held = false;                  // the connection carries more short forms
};

// Draws a fault for a record of record_size bytes, with its details.
CallPlan DrawPlan(std::mt19937& random, std::size_t record_size);

// The status byte the call will read from its reply when the plan completes.
std::uint8_t ReplyStatus(const CallPlan& plan);

// Plans by call number, shared by the calling threads and the gateway's threads.
class PlanBook {
 public:
  void Put(std::int32_t number, CallPlan plan);
  void Forget(std::int32_t number);
  // The plan of a request; a request without one counts as unplanned and gets
  // the plain 'O' reply.
  CallPlan Find(std::int32_t number);
  std::size_t unplanned() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::int32_t, CallPlan> plans_;
  std::size_t unplanned_ = 0;
};

// The user_id of an account query, which carries the call number.
std::string QueryUser(std::int32_t number);

// Every connection: read the request, find its plan, play it; on a held
// connection go on with the next short form.
testing::Script GatewayScript(PlanBook& plans);

}  // namespace brevio::soak
