// The interviewer's HTTP access on Windows (WinHTTP) against a loopback server: bounded reads,
// redirects, the request as sent, time-outs, cancel and deadline.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ai/http.h"

namespace quellmar::ai {
namespace {

using namespace std::chrono_literals;

// One scripted answer per connection: `reply` is sent `delay` after the request is complete; an empty
// `reply` holds the connection open until the server stops. It speaks no TLS: to an HTTPS client it
// is a peer that accepts and never answers the handshake.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string reply, std::chrono::milliseconds delay = 0ms)
      : reply_(std::move(reply)), delay_(delay) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopped_ = true;
    closesocket(listener_);
    {
      // A client that gave up may leave its connection open (WinHTTP under Wine does, in a handshake).
      std::lock_guard lock(mutex_);
      if (peer_ != INVALID_SOCKET) shutdown(peer_, SD_BOTH);
    }
    thread_.join();
    WSACleanup();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool wait_for_requests(std::size_t count) const {
    for (int i = 0; i < 500; ++i) {
      if (requests().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  void serve() {
    while (!stopped_) {
      SOCKET peer = accept(listener_, nullptr, nullptr);
      if (peer == INVALID_SOCKET) return;
      {
        std::lock_guard lock(mutex_);
        peer_ = peer;
        if (stopped_) shutdown(peer_, SD_BOTH);
      }
      std::string request = read_request(peer);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const auto reply_at = std::chrono::steady_clock::now() + delay_;
      while (!stopped_ && (reply_.empty() || std::chrono::steady_clock::now() < reply_at)) {
        std::this_thread::sleep_for(10ms);
      }
      if (!reply_.empty()) {
        send(peer, reply_.data(), static_cast<int>(reply_.size()), 0);
      }
      shutdown(peer, SD_SEND);
      {
        std::lock_guard lock(mutex_);
        peer_ = INVALID_SOCKET;
      }
      closesocket(peer);
    }
  }

  static std::string read_request(SOCKET peer) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const std::size_t head_end = text.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t at = lower(text).find("\r\ncontent-length:");
        if (at != std::string::npos && at < head_end) length = std::stoul(text.substr(at + 17));
        if (text.size() >= head_end + 4 + length) return text;
      }
      const int got = recv(peer, buffer, sizeof buffer, 0);
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }

  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::string reply_;
  std::chrono::milliseconds delay_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;  // the connection being served
  std::uint16_t port_ = 0;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string reply_with(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}
std::string json_reply(const std::string& body) {
  return reply_with("200 OK", "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                    body);
}
std::string chunked_reply(const std::string& body) {
  std::string chunks;
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    const std::string part = body.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", part.size());
    chunks += std::string(size) + "\r\n" + part + "\r\n";
  }
  return reply_with("200 OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n", chunks + "0\r\n\r\n");
}

std::expected<nlohmann::json, AiError> get_json(const std::string& url, std::size_t limit, Side side,
                                                std::chrono::milliseconds total = 10s, RunBounds* bounds = nullptr) {
  auto http = http_client(total, bounds);
  if (!http) return std::unexpected(http.error());
  auto response = (*http)->send({HttpRequest::Method::get, url, std::nullopt, std::nullopt});
  if (!response) return std::unexpected(transport_error(response.error(), side));
  return read_json_limited(std::move(*response), limit, side);
}

std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

TEST(WinHttpBoundedRead, BodyOfExactlyTheLimitIsParsedAndOneByteMoreIsRefusedHoweverItIsFramed) {
  for (const bool chunked : {false, true}) {
    LoopbackServer exact(chunked ? chunked_reply(json_of_size(8192)) : json_reply(json_of_size(8192)));
    const auto read = get_json(exact.url("/x"), 8192, Side::service);
    ASSERT_TRUE(read) << chunked << " " << read.error().message;
    EXPECT_EQ(read->get<std::string>().size(), 8190u);
    LoopbackServer over(chunked ? chunked_reply(json_of_size(8193)) : json_reply(json_of_size(8193)));
    EXPECT_EQ(get_json(over.url("/x"), 8192, Side::service).error(), errors::INVALID_MODEL_OUTPUT) << chunked;
  }
}

TEST(WinHttpBoundedRead, DeclaredLengthOverTheLimitIsRefusedBeforeReading) {
  LoopbackServer server(reply_with("200 OK", "Content-Length: 1048577\r\n", "{}"));
  EXPECT_EQ(get_json(server.url("/"), 1'048'576, Side::local).error(), errors::INVALID_MODEL_OUTPUT);
}

TEST(WinHttpAccess, RedirectsAreReturnedNotFollowed) {
  LoopbackServer server(reply_with("302 Found", "Location: /elsewhere\r\nContent-Length: 2\r\n", "{}"));
  auto http = http_client(10s, nullptr);
  ASSERT_TRUE(http);
  auto response = (*http)->send({HttpRequest::Method::get, server.url("/moved"), std::nullopt, std::nullopt});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WinHttpAccess, SendsJsonBodiesAndTheAuthorizationHeaderWithoutExtras) {
  LoopbackServer server(json_reply("{}"));
  auto http = http_client(10s, nullptr);
  ASSERT_TRUE(http);
  const std::string body = "\"" + std::string(5000, 'a') + "\"";
  auto response = (*http)->send({HttpRequest::Method::post, server.url("/p?q=1"), body, "Bearer abc"});
  ASSERT_TRUE(response);
  EXPECT_TRUE(read_json_limited(std::move(*response), 100, Side::service));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& sent = requests[0];
  EXPECT_TRUE(sent.starts_with("POST /p?q=1 HTTP/1.1\r\n")) << sent.substr(0, 40);
  EXPECT_NE(sent.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nAuthorization: Bearer abc\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nContent-Length: 5002\r\n"), std::string::npos);
  EXPECT_TRUE(sent.ends_with("\r\n\r\n" + body));
  EXPECT_EQ(sent.find("Referer"), std::string::npos);
  EXPECT_EQ(sent.find("Expect"), std::string::npos);
}

TEST(WinHttpAccess, RefusedConnectionIsUnreachableOnEitherSide) {
  std::string url;
  {
    LoopbackServer server(json_reply("{}"));
    url = server.url("/");
  }
  EXPECT_EQ(get_json(url, 100, Side::local).error(), errors::SERVICE_UNAVAILABLE);
  EXPECT_EQ(get_json(url, 100, Side::service).error(), errors::API_UNREACHABLE);
}

TEST(WinHttpAccess, APeerThatNeverAnswersRunsIntoTheTotalTimeOut) {
  LoopbackServer server("");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_json(server.url("/"), 100, Side::local, 1s).error(), errors::TIMEOUT_TRANSPORT);
  // Far below what a wait without the bound would take, and far above what a busy machine adds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(WinHttpAccess, ATlsHandshakeThatNeverCompletesEndsAtTheFiveSecondConnectLimit) {
  LoopbackServer silent("");
  const std::string url = "https" + silent.url("/").substr(4);
  const auto start = std::chrono::steady_clock::now();
  const auto read = get_json(url, 100, Side::service, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), errors::TIMEOUT_TRANSPORT);
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 30s);
}

TEST(WinHttpAccess, AnAnswerSlowerThanTheConnectLimitIsStillAwaited) {
  // The model may think for a long time before the headers come; only connecting is bounded.
  LoopbackServer slow(json_reply("{\"late\":true}"), 6s);
  const auto read = get_json(slow.url("/"), 100, Side::local, 60s);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ((*read)["late"], true);
}

TEST(WinHttpAccess, UrlsAreReadAsTheClientReadsThem) {
  EXPECT_EQ(parse_url("https://interview.example/api/health")->host, "interview.example");
  EXPECT_EQ(parse_url("https://interview.example/api/health")->scheme, "https");
  EXPECT_EQ(parse_url("http://127.0.0.1:11434/api/tags")->host, "127.0.0.1");
  EXPECT_EQ(parse_url("http://[::1]:8080/x")->host, "[::1]");
  EXPECT_FALSE(parse_url("not a url").has_value());
}

TEST(WinHttpRunBounds, CancelWakesTheWaitingRequestAtOnce) {
  LoopbackServer server("");
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 60s);
  auto waiting =
      std::async(std::launch::async, [&] { return get_json(server.url("/"), 100, Side::local, 120s, &bounds); });
  ASSERT_TRUE(server.wait_for_requests(1));
  pair.handle.abort();
  // Without the wake the wait would last until the 60-second deadline.
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error(), errors::CANCELLED);
}

TEST(WinHttpRunBounds, CancelBeforeAnArrivedReplyIsTakenUpStillCancels) {
  LoopbackServer server(json_reply("{\"ok\":true}"));
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 60s);
  auto http = http_client(120s, &bounds);
  ASSERT_TRUE(http);
  auto response = (*http)->send({HttpRequest::Method::get, server.url("/"), std::nullopt, std::nullopt});
  ASSERT_TRUE(response);
  pair.handle.abort();
  EXPECT_EQ(read_json_limited(std::move(*response), 100, Side::local).error(), errors::CANCELLED);
  EXPECT_EQ((*http)->send({HttpRequest::Method::get, server.url("/"), std::nullopt, std::nullopt}).error().kind,
            HttpFailure::Kind::interrupted);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WinHttpRunBounds, TheDeadlineEndsAWaitWithTheInterviewTimeOut) {
  LoopbackServer server("");
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 200ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_json(server.url("/"), 100, Side::local, 120s, &bounds).error(), errors::TIMEOUT_INTERVIEW);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "long before the request's own 120 seconds";
}

}  // namespace
}  // namespace quellmar::ai
