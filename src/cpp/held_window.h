// A held sequence with a window: up to W records on their way before their
// replies are read, each reply matched in order to the oldest message still
// awaiting one, through the same record builders, transfers and log line as
// SMSSend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brevio/brevio.hpp"
#include "client_state.h"
#include "send/held_send.h"

namespace brevio::detail {

class HeldWindow {
 public:
  explicit HeldWindow(std::size_t window) : entries_(window) {}

  bool full() const { return used_ == entries_.size(); }
  bool empty() const { return used_ == 0; }
  // A record did not go out whole or a reply did not arrive whole: no further
  // record goes, since no later reply could be told from another's.
  bool ended() const { return ended_; }

  // Sends the request of message seq_no (the window has room); false, with the
  // sequence ended, when it did not go out whole.
  bool Send(const ClientState& state, std::int32_t connection, std::int32_t seq_no, bool closing,
            send::HeldRequest request, const records::NumberParts& dest);
  // The oldest message's reply (and after the last message the closing record),
  // its log line and its result. After a reply that did not arrive whole, the
  // rest are not read: each is receive_failed.
  SessionResult ReadOldest(const ClientState& state, std::int32_t connection);
  // A message whose record did not go out: its log line and its result.
  static SessionResult NotSent(const ClientState& state, std::int32_t seq_no,
                               const send::HeldRequest& request, const records::NumberParts& dest);

 private:
  struct InFlight {
    std::int32_t seq_no = 0;
    bool closing = false;
    send::HeldRequest request;
    std::array<std::string, 3> dest;  // the number parts for the log line
  };

  std::vector<InFlight> entries_;
  std::size_t head_ = 0;
  std::size_t used_ = 0;
  bool ended_ = false;
  bool unanswered_ = false;  // a reply did not arrive whole
};

}  // namespace brevio::detail
