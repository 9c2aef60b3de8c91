// A small HTTP/1.1 server on the loopback interface for the interviewer's tests: it stands in for
// the Ollama server and the interview service and can answer late, never, with a wrong declared
// length, with an oversized body, with any status, or over TLS with a self-signed certificate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quellmar::ai::testing {

struct FakeRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct FakeReply {
  enum class Framing { content_length, chunked, close };
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  Framing framing = Framing::content_length;
  // Sent instead of the body's real length, to declare a wrong one.
  std::optional<std::size_t> declared_length;
  // Waits before anything is sent; `never` holds the connection open until the server stops.
  std::chrono::milliseconds delay{0};
  bool never = false;
  // Sends the headers and the body, then holds the connection (with a longer declared length, the
  // peer waits for the rest).
  bool stall_after_body = false;

  static FakeReply json(std::string body, int status = 200) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
  }
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeHttpServer {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: any free port; a taken one throws std::system_error at once
    bool tls = false;        // a self-signed certificate for 127.0.0.1
  };

  explicit FakeHttpServer(FakeHandler handler) : FakeHttpServer(std::move(handler), Options{}) {}
  FakeHttpServer(FakeHandler handler, Options options);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] std::vector<FakeRequest> requests() const;
  [[nodiscard]] int connections() const { return connections_.load(); }
  // Waits until `count` requests have arrived (or the time is up).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  bool sleep_unless_stopped(std::chrono::milliseconds duration);

  FakeHandler handler_;
  Options options_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<FakeRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quellmar::ai::testing
