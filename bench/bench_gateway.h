// The gateway the hot-path benchmark talks to: a process of its own on a free
// loopback port, doing the least a gateway can. It answers every record with the
// same bytes and the status 'O', one connection at a time:
//  - a held sequence ("UC" first): the full record, then kSequenceLength - 1 short
//    records, then the closing record; it closes when the client has;
//  - every other record: one request, one reply, and the gateway closes first, so
//    that the client's ports do not wait in TIME_WAIT.
#pragma once

#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "raw_socket.h"
#include "records/record_layout.h"
#include "records/wire_facts.h"

namespace brevio::bench {

// Messages in each held sequence of the benchmark.
inline constexpr int kSequenceLength = 100;

inline void PinToCpu(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity");
    std::exit(1);
  }
}

inline void ServeConnection(int fd) {
  std::array<std::uint8_t, records::kGatewayRecordSize> record;
  if (!ReceiveRecord(fd, record)) return;
  record[records::common::status] = 'O';
  if (!SendRecord(fd, record)) return;
  if (record[0] != 'U' || record[1] != 'C') return;
  std::array<std::uint8_t, records::kShortRecordSize> short_form;
  for (int i = 1; i < kSequenceLength; ++i) {
    if (!ReceiveRecord(fd, short_form)) return;
    short_form[records::short_form::status] = 'O';
    if (!SendRecord(fd, short_form)) return;
  }
  SendRecord(fd, record);  // the closing record
  char end;
  while (recv(fd, &end, 1, 0) > 0) {
  }
}

// Serves on listener until killed.
[[noreturn]] inline void Serve(int listener) {
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    // The reply and the closing record go out back to back; without this the
    // second would wait for the client's delayed acknowledgement.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ServeConnection(fd);
    close(fd);
  }
}

// A listening socket on a free loopback port; writes the port.
inline int ListenOnLoopback(std::uint16_t& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("bench gateway");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return listener;
}

// The gateway in a child process, pinned to cpu when it is 0 or more.
class GatewayProcess {
 public:
  explicit GatewayProcess(int cpu) {
    const int listener = ListenOnLoopback(port_);
    child_ = fork();
    if (child_ == 0) {
      PinToCpu(cpu);
      Serve(listener);
    }
    close(listener);
  }
  ~GatewayProcess() {
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  pid_t child_ = -1;
};

}  // namespace brevio::bench
