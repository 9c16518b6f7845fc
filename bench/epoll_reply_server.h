// The plain server the emulator is measured against: the leanest simple reply
// server there is on Linux. One worker thread per CPU it may use, each with an
// epoll set of its own that holds the one listening socket (EPOLLEXCLUSIVE, so
// that a connection wakes one idle worker) and the connections that worker
// accepted; no lock, no hand-off between workers, nothing allocated per record. A connection is
// read as soon as it is accepted, and every whole record that has arrived is
// answered in one send: the same bytes with status 'O'. A one-shot record ("BC")
// is answered and its connection closed; a held sequence (its first record "UC")
// gets each record answered, the 328-byte closing record after sequence_length
// replies, and is closed when the client has closed it.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "raw_socket.h"
#include "records/record_layout.h"

namespace brevio::bench {

class EpollReplyServer {
 public:
  // Listens on a free loopback port; port() is 0 when that failed.
  EpollReplyServer(int workers, std::size_t sequence_length)
      : sequence_length_(sequence_length), workers_(workers) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ >= 0 && setsockopt(listener_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 4096) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }

  std::uint16_t port() const { return port_; }

  // Serves until the process is killed.
  [[noreturn]] void Run() {
    std::vector<std::thread> threads;
    for (int i = 1; i < workers_; ++i) threads.emplace_back([this] { Work(); });
    Work();
  }

 private:
  static constexpr std::size_t kFullSize = records::kGatewayRecordSize;
  static constexpr std::size_t kShortSize = records::kShortRecordSize;

  struct Connection {
    int fd = -1;
    bool held = false;
    std::size_t answered = 0;
    std::size_t filled = 0;
    std::array<std::uint8_t, 8192> input;
    std::array<std::uint8_t, kFullSize> closing;
  };

  [[noreturn]] void Work() {
    const int listener = listener_;
    const int poll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.ptr = nullptr;  // the listener
    epoll_ctl(poll, EPOLL_CTL_ADD, listener, &event);
    std::vector<Connection*> spare;
    std::array<epoll_event, 64> ready;
    std::vector<std::uint8_t> output(64 * 1024);
    for (;;) {
      const int count = epoll_wait(poll, ready.data(), static_cast<int>(ready.size()), -1);
      for (int i = 0; i < count; ++i) {
        auto* connection = static_cast<Connection*>(ready[static_cast<std::size_t>(i)].data.ptr);
        if (connection == nullptr) {
          for (int fd;
               (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            if (spare.empty()) spare.push_back(new Connection);
            connection = spare.back();
            spare.pop_back();
            connection->fd = fd;
            connection->held = false;
            connection->answered = 0;
            connection->filled = 0;
            if (Serve(*connection, output)) {
              epoll_event added{};
              added.events = EPOLLIN;
              added.data.ptr = connection;
              epoll_ctl(poll, EPOLL_CTL_ADD, fd, &added);
            } else {
              close(fd);
              spare.push_back(connection);
            }
          }
        } else if (!Serve(*connection, output)) {
          close(connection->fd);  // which takes it out of the epoll set
          spare.push_back(connection);
        }
      }
    }
  }

  // Reads what has arrived and answers every whole record; false when the
  // connection is done with.
  bool Serve(Connection& connection, std::vector<std::uint8_t>& output) const {
    const ssize_t got = recv(connection.fd, connection.input.data() + connection.filled,
                             connection.input.size() - connection.filled, 0);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN;
    connection.filled += static_cast<std::size_t>(got);
    std::size_t at = 0;
    std::size_t out = 0;
    bool end = false;
    while (!end && connection.filled - at >= 2) {
      // A ShortRecord begins with a digit, a GatewayRecord with its kind code.
      const bool brief = connection.input[at] >= '0' && connection.input[at] <= '9';
      const std::size_t size = brief ? kShortSize : kFullSize;
      if (connection.filled - at < size) break;
      std::uint8_t* reply = output.data() + out;
      std::memcpy(reply, connection.input.data() + at, size);
      reply[brief ? records::short_form::status : records::common::status] = 'O';
      out += size;
      at += size;
      if (connection.answered++ == 0) {
        connection.held = reply[0] == 'U';
        if (connection.held) std::memcpy(connection.closing.data(), reply, kFullSize);
        end = !connection.held;
      }
      if (connection.held && connection.answered == sequence_length_) {
        std::memcpy(output.data() + out, connection.closing.data(), kFullSize);
        out += kFullSize;
      }
    }
    std::memmove(connection.input.data(), connection.input.data() + at, connection.filled - at);
    connection.filled -= at;
    if (out > 0 &&
        send(connection.fd, output.data(), out, MSG_NOSIGNAL) != static_cast<ssize_t>(out))
      return false;
    return !end;
  }

  std::size_t sequence_length_;
  int workers_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace brevio::bench
