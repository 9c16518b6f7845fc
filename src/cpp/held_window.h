// A held sequence with a window: up to W records on their way before their
// replies are read, each reply matched in order to the oldest message still
// awaiting one, through the same record builders and log line as SMSSend. The
// replies are read as they have arrived: one receive call takes every byte
// that has come of the replies (and the closing record) still owed, never more,
// and the next replies are taken from those bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "brevio/brevio.hpp"
#include "client_state.h"
#include "send/held_send.h"

namespace brevio::detail {

class HeldWindow {
 public:
  // check_echo: each reply must carry its request's kind bytes and destination,
  // else it and every later one in flight count as not received.
  HeldWindow(std::size_t window, bool check_echo)
      : entries_(window),
        arrived_((window + 1) * std::tuple_size_v<records::GatewayRecord>),
        check_echo_(check_echo) {}

  bool full() const { return used_ == entries_.size(); }
  bool empty() const { return used_ == 0; }
  // A record did not go out whole or a reply did not arrive whole: no further
  // record goes, since no later reply could be told from another's.
  bool ended() const { return ended_; }

  // Sends the request of message seq_no (the window has room); false, with the
  // sequence ended, when it did not go out whole.
  bool Send(const ClientState& state, std::int32_t connection, std::int32_t seq_no, bool closing,
            const send::HeldRequest& request, const records::NumberParts& dest);
  // The oldest message's reply (and after the last message the closing record),
  // its log line and its result. After a reply that did not arrive whole, the
  // rest are not read: each is receive_failed.
  SessionResult ReadOldest(const ClientState& state, std::int32_t connection);
  // A message whose record did not go out: its log line and its result.
  static SessionResult NotSent(const ClientState& state, std::int32_t seq_no,
                               const send::HeldRequest& request, const records::NumberParts& dest);

 private:
  // The request's bytes that an echoing gateway repeats in its reply: the kind
  // and the destination of the full form, the destination of the short form.
  struct Echo {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;
  };
  static Echo EchoOf(const send::HeldRequest& request);
  static bool Echoes(const send::HeldRequest& reply, const Echo& echo);
  // The next size bytes owed by the gateway into out, from what has arrived
  // and, when that is not enough, from the socket; false, with what did come at
  // the start of out, when they did not all arrive.
  bool Take(const ClientState& state, std::int32_t connection, std::uint8_t* out, std::size_t size);

  struct InFlight {
    std::int32_t seq_no = 0;
    bool closing = false;
    send::HeldRequest request;
    std::array<std::string, 3> dest;  // the number parts for the log line
    Echo echo;                        // what the reply must repeat, with check_echo
  };

  std::vector<InFlight> entries_;
  // Bytes received ahead of the reply being read: [arrived_from_, arrived_to_).
  std::vector<std::uint8_t> arrived_;
  std::size_t arrived_from_ = 0;
  std::size_t arrived_to_ = 0;
  // The bytes of the replies and the closing record the gateway still owes,
  // those that have arrived included.
  std::size_t owed_ = 0;
  std::size_t head_ = 0;
  std::size_t used_ = 0;
  bool ended_ = false;
  bool unanswered_ = false;  // a reply did not arrive whole, or did not echo its request
  bool check_echo_ = false;
};

}  // namespace brevio::detail
