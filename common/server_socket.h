// A small TCP server socket for the gateway emulator and the test gateway: listen,
// accept, read, write. POSIX and WinSock live behind it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace brevio::net {

// Starts the platform's networking once per process (WinSock); no-op elsewhere.
void StartNetworking();

class ServerSocket {
 public:
  ServerSocket() = default;
  ~ServerSocket();
  ServerSocket(ServerSocket&& other) noexcept;
  ServerSocket& operator=(ServerSocket&& other) noexcept;
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  // A listening socket on host:port (port 0 picks a free one); invalid on failure,
  // with the reason in error.
  static ServerSocket Listen(const std::string& host, std::uint16_t port, std::string& error);
  // Bound to host:port but not listening: connections to it are refused.
  static ServerSocket BindOnly(const std::string& host, std::uint16_t port, std::string& error);
  // A client connection, for waking a blocked Accept.
  static ServerSocket ConnectTo(const std::string& host, std::uint16_t port);

  bool valid() const { return handle_ != kInvalid; }
  std::uint16_t LocalPort() const;

  // Where the system offers it (Linux), Accept hands over a connection only once
  // its first bytes have arrived, or after about a second for one that sends
  // nothing; elsewhere nothing changes. For a server whose clients speak first.
  void AcceptOnceDataArrives() const;
  ServerSocket Accept() const;
  // Up to length bytes: the count, 0 when the peer closed, negative on error.
  long Read(void* buffer, std::size_t length) const;
  // Up to length bytes of what has arrived already, without waiting: the count,
  // 0 when nothing has (or the peer closed), negative on error.
  long ReadArrived(void* buffer, std::size_t length) const;
  bool WriteAll(const void* bytes, std::size_t length) const;
  // The same, and written says how many of the bytes went out, also on failure.
  bool WriteAll(const void* bytes, std::size_t length, std::size_t& written) const;
  // Waits up to limit for something to read (or the peer's close, or an error);
  // false when the time ran out.
  bool WaitReadable(std::chrono::microseconds limit) const;
  // Ends both directions, which wakes a thread blocked reading this socket.
  void Shutdown() const;
  void Close();
  // Hands the native socket over to the caller, who closes it.
  std::intptr_t Release() { return std::exchange(handle_, kInvalid); }

 private:
  static constexpr std::intptr_t kInvalid = -1;
  explicit ServerSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kInvalid;
};

}  // namespace brevio::net
