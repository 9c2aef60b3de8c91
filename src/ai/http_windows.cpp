// HTTP access on Windows through WinHTTP, the system's own client, behind ai/http.h: no proxy, no
// redirects, no keep-alive, no automatic logon, the system's certificate checks for HTTPS, a 5-second
// bound on the connection phase and the caller's total time-out.
//
// WinHTTP's own connect time-out covers the TCP connection alone: a peer that accepts and never
// answers the TLS handshake would hold the request until the receive time-out. So the wait for the
// send also ends 5 seconds after it began unless WinHTTP has reported that it is sending the request,
// which it does once name resolution, the connection and the handshake are through.
//
// The calls are synchronous, each on a worker thread of its own, so that the caller's wait ends at
// once when the interview is cancelled, when its deadline passes, or when the request's own total
// time-out runs out; the request handle is then closed, which ends the abandoned call.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ai/http.h"

namespace quellmar::ai {
namespace {

constexpr DWORD CONNECT_TIMEOUT_MS = 5000;
constexpr DWORD READ_CHUNK = 65536;

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

void wipe(std::wstring& text) {
  std::fill(text.begin(), text.end(), L'\0');
  text.clear();
}

struct Session {
  HINTERNET handle = nullptr;
};

Session* as_session(void* multi) { return static_cast<Session*>(multi); }

// What a blocking call works on. It outlives the response while a call that was given up on still
// runs on its worker thread: that call returns once the request handle is closed (or, where the
// system does not end it then, at the time-outs set on the session).
struct CallState {
  std::mutex mutex;
  std::condition_variable changed;
  HINTERNET request = nullptr;  // closed and cleared by whoever ends the request first
  bool finished = false;
  bool connected = false;  // the connection phase is over: WinHTTP is sending the request
  BOOL ok = FALSE;
  DWORD error = 0;
  DWORD count = 0;  // bytes available or read
  std::wstring headers;
  std::string body;
  std::vector<char> chunk;

  ~CallState() { wipe(headers); }

  static void wake(void* context) {
    auto* self = static_cast<CallState*>(context);
    std::lock_guard lock(self->mutex);
    self->changed.notify_all();
  }

  // WinHTTP's status callback, called on the thread of the call that is running, while that call
  // holds its share of the state.
  static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    auto* self = reinterpret_cast<CallState*>(context);
    std::lock_guard lock(self->mutex);
    self->connected = true;
    self->changed.notify_all();
  }
};

// Closes the request handle, which ends a call blocked on it.
void end_request(CallState& state) {
  HINTERNET request = nullptr;
  {
    std::lock_guard lock(state.mutex);
    request = std::exchange(state.request, nullptr);
  }
  if (request) WinHttpCloseHandle(request);
}

}  // namespace

struct HttpResponse::Transfer {
  using Clock = std::chrono::steady_clock;
  enum class Outcome { done, interrupted, timed_out };

  HINTERNET connection = nullptr;
  std::shared_ptr<CallState> state = std::make_shared<CallState>();
  Clock::time_point timeout_at;
  // Until the connection phase is over, the call also ends here; none once it is.
  std::optional<Clock::time_point> connect_by;
  RunBounds* bounds = nullptr;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    end_request(*state);
    if (connection) WinHttpCloseHandle(connection);
  }

  // Runs `call` (given the request handle) on a worker thread and waits for it, for the run's
  // cancel and deadline, and for this request's own time-out, whichever comes first.
  template <class Call>
  Outcome run(Call call) {
    {
      std::lock_guard lock(state->mutex);
      state->finished = false;
    }
    std::thread([shared = state, call] {
      HINTERNET request = nullptr;
      {
        std::lock_guard lock(shared->mutex);
        request = shared->request;
      }
      const BOOL ok = request != nullptr && call(request, *shared);
      const DWORD error = ok ? 0 : (request == nullptr ? ERROR_WINHTTP_OPERATION_CANCELLED : GetLastError());
      std::lock_guard lock(shared->mutex);
      shared->ok = ok;
      shared->error = error;
      shared->finished = true;
      shared->changed.notify_all();
    }).detach();

    if (bounds) bounds->signal().set_waker(&CallState::wake, state.get());
    Outcome outcome = Outcome::done;
    {
      std::unique_lock lock(state->mutex);
      for (;;) {
        if (bounds && bounds->check_aborted()) {
          outcome = Outcome::interrupted;
          break;
        }
        if (state->finished) break;
        if (bounds && bounds->check_elapsed()) {
          outcome = Outcome::interrupted;
          break;
        }
        Clock::time_point wake_at = timeout_at;
        if (connect_by && !state->connected) wake_at = std::min(wake_at, *connect_by);
        if (Clock::now() >= wake_at) {
          outcome = Outcome::timed_out;
          break;
        }
        state->changed.wait_until(lock, bounds ? std::min(wake_at, bounds->deadline()) : wake_at);
      }
    }
    if (bounds) bounds->signal().set_waker(nullptr, nullptr);
    if (outcome != Outcome::done) end_request(*state);
    return outcome;
  }

  // Why the last call failed.
  HttpFailure failure(Outcome outcome) const {
    if (outcome == Outcome::interrupted) return {HttpFailure::Kind::interrupted, bounds->interrupted()};
    if (outcome == Outcome::timed_out || state->error == ERROR_WINHTTP_TIMEOUT) {
      return {HttpFailure::Kind::timed_out, std::nullopt};
    }
    return {HttpFailure::Kind::failed, std::nullopt};
  }
  bool failed(Outcome outcome) const { return outcome != Outcome::done || !state->ok; }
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

HttpClient::~HttpClient() {
  Session* session = as_session(multi_);
  if (session->handle) WinHttpCloseHandle(session->handle);
  delete session;
}

// An unread body is abandoned: the request ends here rather than when the response goes away.
void HttpClient::release(HttpResponse::Transfer& transfer) { end_request(*transfer.state); }

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
  const HttpFailure setup{HttpFailure::Kind::setup, std::nullopt};
  if (bounds_ && (bounds_->check_aborted() || bounds_->check_elapsed())) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::interrupted, bounds_->interrupted()});
  }

  std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return std::unexpected(setup);
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::unexpected(setup);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  auto transfer = std::make_unique<HttpResponse::Transfer>();
  transfer->bounds = bounds_;
  transfer->timeout_at = HttpResponse::Transfer::Clock::now() + total_timeout_;
  transfer->connection = WinHttpConnect(as_session(multi_)->handle, host.c_str(), parts.nPort, 0);
  if (!transfer->connection) return std::unexpected(setup);
  const bool post = request.method == HttpRequest::Method::post;
  HINTERNET handle = WinHttpOpenRequest(transfer->connection, post ? L"POST" : L"GET", target.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!handle) return std::unexpected(setup);
  CallState& state = *transfer->state;
  state.request = handle;

  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES |
                   WINHTTP_DISABLE_AUTHENTICATION;
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects) ||
      !WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
    return std::unexpected(setup);
  }
  WinHttpSetOption(handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&state);
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      WinHttpSetStatusCallback(handle, &CallState::on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK) {
    return std::unexpected(setup);
  }

  if (post && request.json_body) state.headers += L"Content-Type: application/json\r\n";
  if (request.authorization) {
    std::wstring line = widen(*request.authorization);
    state.headers += L"Authorization: " + line + L"\r\n";
    wipe(line);
  }
  if (post) state.body = request.json_body.value_or("");

  transfer->connect_by = HttpResponse::Transfer::Clock::now() + std::chrono::milliseconds(CONNECT_TIMEOUT_MS);
  HttpResponse response(this, std::move(transfer));
  auto& active = *response.transfer_;
  using Outcome = HttpResponse::Transfer::Outcome;
  Outcome outcome = active.run([](HINTERNET h, CallState& s) {
    const BOOL sent = WinHttpSendRequest(h, s.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : s.headers.c_str(),
                                         static_cast<DWORD>(s.headers.size()),
                                         s.body.empty() ? WINHTTP_NO_REQUEST_DATA : s.body.data(),
                                         static_cast<DWORD>(s.body.size()), static_cast<DWORD>(s.body.size()), 0);
    return sent && WinHttpReceiveResponse(h, nullptr);
  });
  if (active.failed(outcome)) return std::unexpected(active.failure(outcome));
  active.connect_by.reset();
  {
    std::lock_guard lock(state.mutex);
    wipe(state.headers);
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::failed, std::nullopt});
  }
  response.status_ = static_cast<std::uint16_t>(std::min<DWORD>(status, 65535));
  wchar_t length[32] = {};
  DWORD length_size = sizeof length;
  if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &length_size,
                          WINHTTP_NO_HEADER_INDEX)) {
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(length, &end, 10);
    if (end != length && *end == L'\0') response.declared_length_ = value;
  }
  return response;
}

std::expected<std::unique_ptr<HttpClient>, AiError> http_client(std::chrono::milliseconds total_timeout,
                                                               RunBounds* bounds) {
  // Never a proxy, whatever the system or the environment says.
  HINTERNET handle = WinHttpOpen(L"Quellmar", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  if (!handle) return std::unexpected(errors::CONNECTION_ERROR);
  const int total = static_cast<int>(std::min<std::chrono::milliseconds::rep>(total_timeout.count(), INT_MAX));
  WinHttpSetTimeouts(handle, 0, static_cast<int>(CONNECT_TIMEOUT_MS), total, total);
  return std::unique_ptr<HttpClient>(new HttpClient(new Session{handle}, total_timeout, bounds));
}

std::optional<UrlParts> parse_url(const std::string& url) {
  const std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return std::nullopt;
  }
  // The scheme and host as the request will name them; an IPv6 host keeps its brackets.
  const std::size_t separator = url.find("://");
  if (separator == std::string::npos || separator == 0) return std::nullopt;
  std::string authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return UrlParts{url.substr(0, separator), std::move(host)};
}

std::expected<nlohmann::json, AiError> read_json_limited(HttpResponse response, std::size_t limit, Side side) {
  if (response.declared_length_ && *response.declared_length_ > limit) {
    return std::unexpected(AiError::invalid_model_output());
  }
  auto& transfer = *response.transfer_;
  CallState& state = *transfer.state;
  using Outcome = HttpResponse::Transfer::Outcome;
  const auto fail = [&](Outcome outcome) {
    const HttpFailure failure = transfer.failure(outcome);
    return std::unexpected(failure.kind == HttpFailure::Kind::interrupted ? *failure.interruption
                                                                          : transport_error(failure, side));
  };
  std::string body;
  state.chunk.resize(READ_CHUNK);
  for (;;) {
    // One chunk at a time, never more than is left under the limit plus one byte to see it broken.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(READ_CHUNK, limit - body.size() + 1));
    const Outcome outcome = transfer.run([want](HINTERNET h, CallState& s) {
      DWORD got = 0;
      const BOOL ok = WinHttpReadData(h, s.chunk.data(), want, &got);
      s.count = got;
      return ok;
    });
    if (transfer.failed(outcome)) return fail(outcome);
    const DWORD got = state.count;
    if (got == 0) break;
    if (body.size() + got > limit) return std::unexpected(AiError::invalid_model_output());
    body.append(state.chunk.data(), got);
  }
  auto value = parse_json(body);
  if (!value) return std::unexpected(AiError::invalid_model_output());
  return std::move(*value);
}

}  // namespace quellmar::ai
