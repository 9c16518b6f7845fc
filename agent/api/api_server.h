// The submit API served over HTTP (or HTTPS) beside the agent's sending: its own
// server threads and its own store connections, so that a slow client or a busy
// API cannot hold a send back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brevio::agent::api {

struct ApiServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<std::string> tls_cert;  // PEM file paths, both or neither
  std::optional<std::string> tls_key;
  double rate = 1000;  // requests a second per token (the burst as well); 0: no limit
  // The time a client has for each whole request (headers and body), from its
  // connection or its last answer on; a slower one is cut off.
  std::chrono::milliseconds request_time{10000};
  // Whether the agent sends over held sessions (--window), whose short form has
  // narrower fields: submissions are checked against the form they will go in.
  bool held_sessions = false;
};

// The settings as given: --http, --tls-cert, --tls-key, --http-rate, --http-timeout.
struct ApiSettingTexts {
  std::string http;
  std::optional<std::string> tls_cert, tls_key, rate, timeout;
};

// Reads the settings: http "PORT" (on loopback) or "HOST:PORT" (a dotted IPv4
// address); rate a number of requests a second, 0 for none; timeout a number of
// seconds above 0 (fractions taken). False, with the reason in error, for a value
// that cannot be used.
bool ReadApiServerOptions(const ApiSettingTexts& given, ApiServerOptions& options,
                          std::string& error);

class ApiServer {
 public:
  // Serves the store that uri names; nothing, with the reason in error, when the
  // address cannot be bound or the certificate and key cannot be read.
  static std::unique_ptr<ApiServer> Start(const std::string& uri, const ApiServerOptions& options,
                                          std::string& error);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // "http://HOST:PORT/" or "https://HOST:PORT/", with the port as bound.
  std::string url() const;
  // Stops serving; waits for the requests being answered. Also done by the destructor.
  void Stop();

  struct Parts;

 private:
  explicit ApiServer(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace brevio::agent::api
