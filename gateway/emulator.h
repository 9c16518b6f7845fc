// The gateway emulator as a whole: listens on its endpoints (and binds the refusing
// ones without listening), serves every connection on the thread that accepted it
// while it lasts, and stops cleanly. Tests start it in-process on port 0; main starts it from the
// command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/server_socket.h"
#include "connection_threads.h"
#include "delay_line.h"
#include "endpoint.h"
#include "service.h"
#include "session.h"
#include "stop_flag.h"

namespace brevio::gateway {

struct EmulatorOptions {
  std::vector<Endpoint> listen;  // port 0: any free port
  std::vector<Endpoint> refuse;  // bound, not listening: connections are refused
  OutcomeRules rules;
  std::optional<AccountBook> accounts;
  WireFaults faults;
  Clock clock = std::chrono::system_clock::now;
};

class Emulator {
 public:
  Emulator(EmulatorOptions options, RequestObserver& observer);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Binds every endpoint and starts serving; false with the reason in error, and
  // nothing left bound, when one of them cannot be had.
  bool Start(std::string& error);
  // Stops accepting, ends every connection and waits for their threads. Idempotent.
  void Stop();

  // The endpoints as bound, with the ports the system chose for port 0.
  const std::vector<Endpoint>& listening() const { return listening_; }
  const std::vector<Endpoint>& refusing() const { return refusing_; }
  Summary summary() const { return service_.summary(); }
  // The inbox API reads and replaces its outcome rules while it runs.
  GatewayService& service() { return service_; }

 private:
  struct Open;
  // On the thread that accepted the connection: a one-shot record that has
  // arrived with it is answered at once, or its reply goes to the delay line;
  // anything else is served right there until the connection ends.
  // staying: called before the connection is served beyond what came with it.
  void Serve(const std::string& listener, net::ServerSocket accepted,
             const std::function<void()>& staying);

  EmulatorOptions options_;
  GatewayService service_;
  StopFlag stop_;
  std::vector<net::ServerSocket> listeners_;
  std::vector<net::ServerSocket> refusers_;
  std::vector<Endpoint> listening_;
  std::vector<Endpoint> refusing_;
  std::vector<std::unique_ptr<ConnectionThreads>> threads_;  // one set per listener
  DelayLine delay_line_;
  std::atomic<std::uint64_t> next_connection_{0};

  std::mutex mutex_;
  // The connections being served, which Stop shuts down.
  std::map<std::uint64_t, Open*> open_;
  bool stopped_ = false;
};

}  // namespace brevio::gateway
