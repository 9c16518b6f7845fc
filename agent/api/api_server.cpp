/*
 * Checks the settings given as text, then runs an HTTP server whose fallback handler passes
 * requests to the submit API and returns its answers as JSON. Starting opens the store, builds the
 * store, rate limit and API into one heap object, reads the PEM files if TLS is wanted, and binds
 * last, so an earlier failure leaves no port open. The handler refers to the API inside that
 * object, which therefore has to outlive the serving; the destructor stops the server before the
 * object goes.
 */
#include "api_server.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "api_store_uri.h"
#include "common/http/server.h"
#include "submit_api.h"

namespace brevio::agent::api {
namespace {

// Connections and time are bounded by the server; the rest of the limits are the
// API's own: a full batch in a body, and enough workers that a store write
// waiting for its lock does not stall every client.
http::Limits ApiLimits() {
  http::Limits limits;
  limits.body_bytes = kMaxBodyBytes;
  limits.connections = 256;
  limits.connections_per_client = 64;
  limits.threads = 16;
  return limits;
}

// Only the file stream is tested. A failed open marks it failed, while an empty file sets the fail
// bit on content alone and so reads as empty text.
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  text = content.str();
  return true;
}

}  // namespace

// The order of the members matters: store and rate exist before api is built from them, and
// server, declared after api, is destroyed before the api its handler refers to.
struct ApiServer::Parts {
  // The second argument of rate is the rate itself but at least 1: 1000 a second gives 1000, 0.5 a
  // second gives 1.
  Parts(std::unique_ptr<ApiStore> store_in, double rate_per_second, Sending sending)
      : store(std::move(store_in)),
        rate(rate_per_second, std::max(1.0, rate_per_second)),
        api(*store, rate, sending) {}
  std::unique_ptr<ApiStore> store;
  RateLimit rate;
  SubmitApi api;
  http::Server server;
  std::string scheme;
  std::string host;
};

// An absent rate or timeout leaves the value already in options. The rate is stored before the
// timeout is checked, so options is not to be used after a false return.
bool ReadApiServerOptions(const ApiSettingTexts& given, ApiServerOptions& options,
                          std::string& error) {
  const std::string& http = given.http;
  const std::optional<std::string>& tls_cert = given.tls_cert;
  const std::optional<std::string>& tls_key = given.tls_key;
  const std::optional<std::string>& rate = given.rate;
  const std::size_t colon = http.rfind(':');
  const std::string host = colon == std::string::npos ? "127.0.0.1" : http.substr(0, colon);
  const std::string port = colon == std::string::npos ? http : http.substr(colon + 1);
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is no digit, so "80x" yields 80 with end short of
  // the text's end. The port must be used up whole.
  if (port.empty() || failure != std::errc() || end != port.data() + port.size() || value > 65535 ||
      host.empty()) {
    error = "--http takes PORT or HOST:PORT (port 0 to 65535), not '" + http + "'";
    return false;
  }
  // Start dereferences the key path whenever a certificate path is set, so one without the other
  // has to stop here.
  if (tls_cert.has_value() != tls_key.has_value()) {
    error = "give both --tls-cert and --tls-key, or neither";
    return false;
  }
  if (rate) {
    char* rate_end = nullptr;
    const double per_second = std::strtod(rate->c_str(), &rate_end);
    // strtod reads an empty text as 0 with nothing left over, hence the separate test. The negated
    // comparison also refuses NaN, which per_second < 0 would let pass.
    if (rate->empty() || *rate_end != '\0' || !(per_second >= 0) || per_second > 1e9) {
      error = "--http-rate: '" + *rate + "' is not a number of requests per second, 0 or more";
      return false;
    }
    options.rate = per_second;
  }
  if (const std::optional<std::string>& timeout = given.timeout) {
    char* timeout_end = nullptr;
    const double seconds = std::strtod(timeout->c_str(), &timeout_end);
    if (timeout->empty() || *timeout_end != '\0' || !(seconds >= 0.001) || seconds > 86400) {
      error = "--http-timeout: '" + *timeout + "' is not a number of seconds from 0.001 to 86400";
      return false;
    }
    // Rounded to whole milliseconds: 2.5 gives 2500. The lower bound of 0.001 keeps a tiny value
    // from rounding to 0.
    options.request_time = std::chrono::milliseconds(std::llround(seconds * 1000));
  }
  options.host = host;
  options.port = static_cast<std::uint16_t>(value);
  options.tls_cert = tls_cert;
  options.tls_key = tls_key;
  return true;
}

std::unique_ptr<ApiServer> ApiServer::Start(const std::string& uri, const ApiServerOptions& options,
                                            std::string& error) {
  std::unique_ptr<ApiStore> store = OpenApiStore(uri, error);
  if (!store) return nullptr;
  auto parts = std::make_unique<Parts>(std::move(store), options.rate,
                                       options.held_sessions ? Sending::held : Sending::unit);
  http::Settings settings;
  settings.host = options.host;
  settings.port = options.port;
  settings.limits = ApiLimits();
  settings.limits.request_time = options.request_time;
  settings.default_headers = {{"Cache-Control", "no-store"}};
  if (options.tls_cert) {
    http::Tls tls;
    if (!ReadFile(*options.tls_cert, tls.certificate_pem, error) ||
        !ReadFile(*options.tls_key, tls.key_pem, error)) {
      return nullptr;
    }
    settings.tls = std::move(tls);
  }
  // A reference into the heap object, not to the local pointer: moving parts into the ApiServer
  // below leaves it valid.
  SubmitApi& api = parts->api;
  parts->server.Fallback([&api](const http::Request& request) {
    ApiRequest asked;
    asked.method = request.method;
    asked.path = request.path;
    asked.query = &request.query;
    if (const std::string* value = request.Header("Authorization")) asked.authorization = *value;
    if (const std::string* value = request.Header("Idempotency-Key")) {
      asked.idempotency_key = *value;
    }
    asked.body = request.body;
    ApiAnswer answer = api.Handle(asked);
    http::Response response;
    response.status = answer.status;
    response.content_type = "application/json";
    response.body = std::move(answer.body);
    response.headers = std::move(answer.headers);
    return response;
  });
  if (!parts->server.Start(settings, error)) {
    // The right side is built before the assignment, so the server's own reason, still in error,
    // ends the new text.
    error = "cannot serve the API on " + options.host + ":" + std::to_string(options.port) + ": " +
            error;
    return nullptr;
  }
  parts->scheme = options.tls_cert ? "https" : "http";
  parts->host = options.host;
  // make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<ApiServer>(new ApiServer(std::move(parts)));
}

ApiServer::ApiServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Stop runs here even after a call by hand, so the server's Stop has to bear being called twice.
ApiServer::~ApiServer() { Stop(); }

// The port comes from the server, not the options: with port 0 the system picks one at binding.
std::string ApiServer::url() const {
  return parts_->scheme + "://" + parts_->host + ":" + std::to_string(parts_->server.port()) + "/";
}

void ApiServer::Stop() { parts_->server.Stop(); }

}  // namespace brevio::agent::api
