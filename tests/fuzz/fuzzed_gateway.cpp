/*
 * Plays the network side of a call from a block of fuzz input. Only Receive consumes input, moving
 * one cursor shared by all sockets, so the bytes go to connections in the order in which they
 * receive. OpenStream puts a handle into the open set, Close takes it out, and the calls in
 * between end the process if their handle is not in it. This state changes behind const methods
 * without a lock, so one object serves one thread at a time.
 */
#include "fuzzed_gateway.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fuzz_target.h"

namespace brevio::fuzzing {
namespace {

using transport::IoResult;
using transport::SocketFault;

IoResult Transferred(std::size_t bytes) {
  IoResult result;
  result.bytes = static_cast<long>(bytes);
  return result;
}

IoResult Failed(SocketFault fault, int code) {
  IoResult result;
  // -1 keeps a failure apart from a transfer of 0 bytes, which a receive reports when the stream
  // has ended.
  result.bytes = -1;
  result.fault = fault;
  result.code = code;
  return result;
}

}  // namespace

bool FuzzedGateway::Startup(std::uint16_t, std::uint16_t& version) const {
  ++started_;
  version = 0x0202;
  return true;
}

bool FuzzedGateway::ParseDottedAddress(const char*, transport::Ipv4Address& out) const {
  out.octets = {127, 0, 0, 1};
  return true;
}

bool FuzzedGateway::ResolveHost(const char* name, transport::Ipv4Address& out) const {
  return ParseDottedAddress(name, out);
}

bool FuzzedGateway::LookupTcpProtocol(int& number) const {
  number = 6;
  return true;
}

transport::SocketHandle FuzzedGateway::OpenStream(int) const {
  // Handles count upwards and are not reused, so a stale one cannot pass for a newer socket.
  const transport::SocketHandle socket = next_++;
  open_.insert(socket);
  return socket;
}

void FuzzedGateway::CheckOpen(transport::SocketHandle socket) const {
  FUZZ_CHECK(open_.count(socket) == 1);
}

int FuzzedGateway::SetReuseAddress(transport::SocketHandle socket) const {
  CheckOpen(socket);
  return 0;
}

int FuzzedGateway::SetTimeouts(transport::SocketHandle socket, int, int) const {
  CheckOpen(socket);
  return 0;
}

int FuzzedGateway::SetLinger(transport::SocketHandle socket, bool, int) const {
  CheckOpen(socket);
  return 0;
}

int FuzzedGateway::SetNoDelay(transport::SocketHandle socket) const {
  CheckOpen(socket);
  return 0;
}

IoResult FuzzedGateway::Connect(transport::SocketHandle socket, const transport::Ipv4Address&,
                                std::uint16_t, int) const {
  CheckOpen(socket);
  return Transferred(0);
}

IoResult FuzzedGateway::Send(transport::SocketHandle socket, const std::uint8_t* bytes,
                             std::size_t length) const {
  CheckOpen(socket);
  // Reads every byte the call hands over, so that the sanitizers see a request
  // built from memory it does not own.
  volatile std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return Transferred(length);
}

IoResult FuzzedGateway::SendTo(transport::SocketHandle socket, const std::uint8_t* bytes,
                               std::size_t length, const transport::Ipv4Address&,
                               std::uint16_t) const {
  return Send(socket, bytes, length);
}

IoResult FuzzedGateway::Receive(transport::SocketHandle socket, std::uint8_t* buffer,
                                std::size_t length) const {
  CheckOpen(socket);
  if (at_ >= input_.size()) return Transferred(0);
  // The control byte is used up even when it stands for a fault, so a caller that repeats an
  // interrupted receive moves on through the input and cannot loop forever.
  const std::uint8_t control = input_[at_++];
  switch (control) {
    case 0xF0:
      return Failed(SocketFault::timed_out, 110);
    case 0xF1:
      return Failed(SocketFault::other, 104);
    case 0xF2:
      return Failed(SocketFault::would_block, 11);
    case 0xF3:
      return Failed(SocketFault::interrupted, 4);
    default:
      break;
  }
  if (control > 0xF3) return Transferred(0);
  // With length 328, control 0x05 and 3 bytes left, count is 3. If the control byte was the last
  // of the input, count is 0, which reads as the gateway's close.
  std::size_t count = std::min(length, input_.size() - at_);
  if (control != 0) count = std::min<std::size_t>(count, control);
  if (count > 0) std::memcpy(buffer, input_.data() + at_, count);
  at_ += count;
  return Transferred(count);
}

void FuzzedGateway::Close(transport::SocketHandle socket) const {
  // Closing an invalid or closed handle fails without effect, as on a real system.
  open_.erase(socket);
}

}  // namespace brevio::fuzzing
