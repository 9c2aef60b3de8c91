// HTTP access for the interviewer: one client per status check or interview, fixed settings (no
// proxy, no redirects, no retries, no Referer, 5-second connect, the caller's total time-out),
// response bodies read chunk by chunk against a byte limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/abort.h"
#include "ai/ai_error.h"

namespace quellmar::ai {

// Which peer a request went to; it decides how a transport failure reads.
enum class Side { local, service };

struct HttpRequest {
  enum class Method { get, post };
  Method method = Method::get;
  std::string url;
  // Sent with the content type "application/json" when set (POST only).
  std::optional<std::string> json_body;
  // The full header value ("Bearer …"); kept out of every diagnostic.
  std::optional<std::string> authorization;
};

// A failure of the HTTP client itself.
struct HttpFailure {
  enum class Kind {
    timed_out,    // the client's total or connect time-out
    failed,       // connecting, sending or receiving failed otherwise
    setup,        // a request could not be prepared
    interrupted,  // the interview was cancelled or ran out of time; `interruption` says which
  };
  Kind kind = Kind::failed;
  std::optional<AiError> interruption;
};

class HttpClient;

// A response whose status line and headers have arrived; its body has not been taken yet.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();  // an unread body is abandoned

  [[nodiscard]] std::uint16_t status() const { return status_; }
  [[nodiscard]] std::optional<std::uint64_t> declared_length() const { return declared_length_; }

 private:
  friend class HttpClient;
  friend std::expected<nlohmann::json, AiError> read_json_limited(HttpResponse response, std::size_t limit,
                                                                  Side side);
  struct Transfer;
  HttpResponse(HttpClient* client, std::unique_ptr<Transfer> transfer);

  HttpClient* client_ = nullptr;
  std::unique_ptr<Transfer> transfer_;
  std::uint16_t status_ = 0;
  std::optional<std::uint64_t> declared_length_;
};

class HttpClient {
 public:
  HttpClient(HttpClient&&) = delete;
  ~HttpClient();

  // Sends the request and waits for its status and headers.
  [[nodiscard]] std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);

 private:
  friend class HttpResponse;
  friend std::expected<nlohmann::json, AiError> read_json_limited(HttpResponse response, std::size_t limit,
                                                                  Side side);
  friend std::expected<std::unique_ptr<HttpClient>, AiError> http_client(std::chrono::milliseconds,
                                                                        RunBounds*);
  HttpClient(void* multi, std::chrono::milliseconds total_timeout, RunBounds* bounds);

  enum class Wait { done, interrupted };
  // Drives the transfer until `ready` holds or it ends, watching the run's cancel and deadline.
  template <class Ready>
  Wait drive(HttpResponse::Transfer& transfer, Ready ready);
  void release(HttpResponse::Transfer& transfer);

  void* multi_;
  std::chrono::milliseconds total_timeout_;
  RunBounds* bounds_;
};

// A client with the fixed settings and a total time-out per request. `bounds` (optional) ties every
// wait to an interview's cancel and deadline; it must outlive the client.
[[nodiscard]] std::expected<std::unique_ptr<HttpClient>, AiError> http_client(std::chrono::milliseconds total_timeout,
                                                                             RunBounds* bounds = nullptr);

// Reads the whole body, at most `limit` bytes (a larger declared length fails before any byte is
// read), and parses it as one JSON text of any kind.
[[nodiscard]] std::expected<nlohmann::json, AiError> read_json_limited(HttpResponse response, std::size_t limit,
                                                                     Side side);

[[nodiscard]] AiError transport_error(const HttpFailure& failure, Side side);

// The scheme and host of an absolute URL, read as the HTTP client itself reads it (an IPv6 host in
// brackets); none when the client would not take the URL.
struct UrlParts {
  std::string scheme;
  std::string host;
};
[[nodiscard]] std::optional<UrlParts> parse_url(const std::string& url);

// Parses one JSON text; documents nested deeper than 127 arrays and objects are refused.
[[nodiscard]] std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace quellmar::ai
