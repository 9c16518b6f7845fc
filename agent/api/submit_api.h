// The submit API's answers, apart from the HTTP server that carries them: one
// request in (method, path, query, the two headers it reads, body), one answer out.
// It authenticates the bearer token, applies the token's rate, reads and checks
// the body, and writes rows only through the ApiStore.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api_store.h"
#include "query.h"
#include "rate_limit.h"

namespace brevio::agent::api {

// The largest body a request may carry: a full batch of long Korean texts fits.
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;
// The longest Idempotency-Key taken.
inline constexpr std::size_t kMaxIdempotencyKey = 255;
// The rows one page of GET /v1/messages holds at most, and by default.
inline constexpr std::size_t kMaxPage = 1000;
inline constexpr std::size_t kDefaultPage = 100;

struct ApiRequest {
  std::string_view method;
  std::string_view path;              // decoded, without the query
  const QueryPairs* query = nullptr;  // decoded, in the order written; nullptr: none
  std::optional<std::string_view> authorization;
  std::optional<std::string_view> idempotency_key;
  std::string_view body;
};

struct ApiAnswer {
  int status = 200;
  std::string body;  // JSON
  std::vector<std::pair<std::string, std::string>> headers;
};

class SubmitApi {
 public:
  SubmitApi(ApiStore& store, RateLimit& rate, Sending sending = Sending::unit)
      : store_(store), rate_(rate), sending_(sending) {}
  ApiAnswer Handle(const ApiRequest& request);

 private:
  std::optional<ApiAnswer> Authenticate(const ApiRequest& request, std::string& token_id);
  ApiAnswer Submit(const ApiRequest& request, const std::string& token_id);
  ApiAnswer ReadOne(std::string_view id_text, const std::string& token_id);
  ApiAnswer ReadPage(const QueryPairs& query, const std::string& token_id);
  void Touch(const std::string& token_id);

  ApiStore& store_;
  RateLimit& rate_;
  const Sending sending_;
  std::mutex touched_mutex_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> touched_;
};

// The words of an error answer: {"error": reason, "field": ..., "index": ...}.
std::string ErrorBody(std::string_view reason, std::string_view field = {},
                      std::optional<std::size_t> index = std::nullopt);

}  // namespace brevio::agent::api
