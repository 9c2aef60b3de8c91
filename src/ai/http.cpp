#include "ai/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>


namespace quellmar::ai {
namespace {

constexpr long CONNECT_TIMEOUT_MS = 5000;
constexpr int MAX_POLL_MS = 1000;

CURLM* as_multi(void* multi) { return static_cast<CURLM*>(multi); }

void wake_multi(void* multi) { curl_multi_wakeup(as_multi(multi)); }

HttpFailure failure_from(CURLcode code) {
  if (code == CURLE_OPERATION_TIMEDOUT) return {HttpFailure::Kind::timed_out, std::nullopt};
  return {HttpFailure::Kind::failed, std::nullopt};
}

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Registers the wait with the run's cancel for as long as a request is being driven.
class WakerScope {
 public:
  WakerScope(RunBounds* bounds, void* multi) : bounds_(bounds) {
    if (bounds_) bounds_->signal().set_waker(wake_multi, multi);
  }
  ~WakerScope() {
    if (bounds_) bounds_->signal().set_waker(nullptr, nullptr);
  }
  WakerScope(const WakerScope&) = delete;
  WakerScope& operator=(const WakerScope&) = delete;

 private:
  RunBounds* bounds_;
};

}  // namespace

struct HttpResponse::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string request_body;
  bool headers_done = false;
  bool reading_body = false;
  bool over_limit = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  std::size_t limit = 0;
  std::string body;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) self->headers_done = true;  // 1xx blocks are followed by the real one
    }
    return size * count;
  }

  // Until the caller decides to read, the body waits inside libcurl (paused, nothing buffered here);
  // then every chunk is counted against the limit before it is kept.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t length = size * count;
    if (!self->reading_body) {
      self->headers_done = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->body.size() + length > self->limit) {
      self->over_limit = true;
      return 0;  // ends the transfer: the rest is never read
    }
    self->body.append(data, length);
    return length;
  }
};

HttpResponse::HttpResponse(HttpClient* client, std::unique_ptr<Transfer> transfer)
    : client_(client), transfer_(std::move(transfer)) {}

HttpResponse::HttpResponse(HttpResponse&& other) noexcept
    : client_(other.client_),
      transfer_(std::move(other.transfer_)),
      status_(other.status_),
      declared_length_(other.declared_length_) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    if (transfer_) client_->release(*transfer_);
    client_ = other.client_;
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    declared_length_ = other.declared_length_;
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  if (transfer_) client_->release(*transfer_);
}

HttpClient::HttpClient(void* multi, std::chrono::milliseconds total_timeout, RunBounds* bounds)
    : multi_(multi), total_timeout_(total_timeout), bounds_(bounds) {}

HttpClient::~HttpClient() { curl_multi_cleanup(as_multi(multi_)); }

void HttpClient::release(HttpResponse::Transfer& transfer) {
  if (transfer.easy) curl_multi_remove_handle(as_multi(multi_), transfer.easy);
}

template <class Ready>
HttpClient::Wait HttpClient::drive(HttpResponse::Transfer& transfer, Ready ready) {
  WakerScope waker(bounds_, multi_);
  for (;;) {
    if (bounds_ && bounds_->check_aborted()) return Wait::interrupted;
    int running = 0;
    curl_multi_perform(as_multi(multi_), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(as_multi(multi_), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy) {
        transfer.finished = true;
        transfer.result = message->data.result;
      }
    }
    if (transfer.finished || ready()) return Wait::done;
    if (bounds_ && bounds_->check_elapsed()) return Wait::interrupted;
    int timeout_ms = MAX_POLL_MS;
    if (bounds_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(bounds_->deadline() - RunBounds::Clock::now());
      timeout_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, MAX_POLL_MS));
    }
    curl_multi_poll(as_multi(multi_), nullptr, 0, timeout_ms, nullptr);
  }
}

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
  const HttpFailure setup{HttpFailure::Kind::setup, std::nullopt};
  if (bounds_ && (bounds_->check_aborted() || bounds_->check_elapsed())) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::interrupted, bounds_->interrupted()});
  }
  auto transfer = std::make_unique<HttpResponse::Transfer>();
  CURL* easy = curl_easy_init();
  if (!easy) return std::unexpected(setup);
  transfer->easy = easy;

  bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Never a proxy: an empty proxy also overrides http_proxy, HTTPS_PROXY, ALL_PROXY and the rest.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 0L);
  // A fresh connection per request, so libcurl never re-sends a request on a stale reused one.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout_.count()));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  // Server certificates are checked against libcurl's default store, which on Debian is the system's
  // (/etc/ssl/certs); Windows goes through WinHTTP and the Windows store instead.

  // libcurl would add "Expect: 100-continue" to larger bodies; the peers need no such round trip.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (request.method == HttpRequest::Method::post) {
    transfer->request_body = request.json_body.value_or("");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->request_body.size()));
    if (request.json_body && headers) headers = curl_slist_append(headers, "Content-Type: application/json");
  }
  if (request.authorization && headers) {
    std::string line = "Authorization: " + *request.authorization;
    headers = curl_slist_append(headers, line.c_str());
    std::fill(line.begin(), line.end(), '\0');
  }
  if (!headers) return std::unexpected(setup);
  transfer->headers = headers;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (!ok) return std::unexpected(setup);

  if (curl_multi_add_handle(as_multi(multi_), easy) != CURLM_OK) return std::unexpected(setup);
  HttpResponse response(this, std::move(transfer));
  auto& active = *response.transfer_;
  if (drive(active, [&] { return active.headers_done; }) == Wait::interrupted) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::interrupted, bounds_->interrupted()});
  }
  if (active.finished && active.result != CURLE_OK) return std::unexpected(failure_from(active.result));

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.status_ = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    response.declared_length_ = static_cast<std::uint64_t>(length);
  }
  return response;
}

std::expected<std::unique_ptr<HttpClient>, AiError> http_client(std::chrono::milliseconds total_timeout,
                                                               RunBounds* bounds) {
  if (!global_init()) return std::unexpected(errors::CONNECTION_ERROR);
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(errors::CONNECTION_ERROR);
  return std::unique_ptr<HttpClient>(new HttpClient(multi, total_timeout, bounds));
}

std::optional<UrlParts> parse_url(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<UrlParts> parts;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    parts = UrlParts{scheme, host};
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(handle);
  return parts;
}

std::expected<nlohmann::json, AiError> read_json_limited(HttpResponse response, std::size_t limit, Side side) {
  if (response.declared_length_ && *response.declared_length_ > limit) {
    return std::unexpected(AiError::invalid_model_output());
  }
  auto& transfer = *response.transfer_;
  transfer.limit = limit;
  transfer.reading_body = true;
  if (!transfer.finished) {
    curl_easy_pause(transfer.easy, CURLPAUSE_CONT);  // may hand over the held chunk right here
    if (!transfer.over_limit &&
        response.client_->drive(transfer, [] { return false; }) == HttpClient::Wait::interrupted) {
      return std::unexpected(*response.client_->bounds_->interrupted());
    }
  }
  if (transfer.over_limit) return std::unexpected(AiError::invalid_model_output());
  if (transfer.result != CURLE_OK) return std::unexpected(transport_error(failure_from(transfer.result), side));
  auto value = parse_json(transfer.body);
  if (!value) return std::unexpected(AiError::invalid_model_output());
  return std::move(*value);
}

}  // namespace quellmar::ai
