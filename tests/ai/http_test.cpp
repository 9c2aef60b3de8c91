// The HTTP layer against a loopback server: bounded reads, redirects, time-outs, TLS trust,
// proxies, cancel and deadline.
#include "ai/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "fake_http_server.h"

namespace quellmar::ai {
namespace {

using testing::FakeHttpServer;
using testing::FakeReply;
using testing::FakeRequest;
using namespace std::chrono_literals;

std::unique_ptr<HttpClient> client(std::chrono::milliseconds total = 10s, RunBounds* bounds = nullptr) {
  auto made = http_client(total, bounds);
  EXPECT_TRUE(made);
  return std::move(*made);
}

std::expected<nlohmann::json, AiError> get_json(const std::string& url, std::size_t limit, Side side,
                                                std::chrono::milliseconds total = 10s, RunBounds* bounds = nullptr) {
  auto http = client(total, bounds);
  auto response = http->send({HttpRequest::Method::get, url, std::nullopt, std::nullopt});
  if (!response) return std::unexpected(transport_error(response.error(), side));
  return read_json_limited(std::move(*response), limit, side);
}

std::string json_of_size(std::size_t size) {
  return "\"" + std::string(size - 2, 'x') + "\"";  // a JSON text of exactly `size` bytes
}

TEST(BoundedRead, BodyOfExactlyTheLimitIsParsedAndOneByteMoreIsRefusedHoweverItIsFramed) {
  for (auto framing : {FakeReply::Framing::content_length, FakeReply::Framing::chunked, FakeReply::Framing::close}) {
    std::size_t size = 0;
    FakeHttpServer server([&](const FakeRequest&) {
      FakeReply reply = FakeReply::json(json_of_size(size));
      reply.framing = framing;
      return reply;
    });
    size = 8192;
    auto exact = get_json(server.base_url() + "/x", 8192, Side::service);
    ASSERT_TRUE(exact) << static_cast<int>(framing) << " " << exact.error().message;
    EXPECT_EQ(exact->get<std::string>().size(), 8190u);
    size = 8193;
    EXPECT_EQ(get_json(server.base_url() + "/x", 8192, Side::service).error(), errors::INVALID_MODEL_OUTPUT)
        << static_cast<int>(framing);
  }
}

TEST(BoundedRead, DeclaredLengthOverTheLimitIsRefusedBeforeReading) {
  // The body would end in a broken connection if it were read; refusing first gives no transport error.
  FakeHttpServer server([](const FakeRequest&) {
    FakeReply reply = FakeReply::json("{}");
    reply.declared_length = 1'048'577;
    return reply;
  });
  EXPECT_EQ(get_json(server.base_url() + "/", 1'048'576, Side::local).error(), errors::INVALID_MODEL_OUTPUT);
}

TEST(BoundedRead, ABodyShorterThanItsDeclaredLengthIsATransportFailure) {
  FakeHttpServer server([](const FakeRequest&) {
    FakeReply reply = FakeReply::json("{\"a\":1}");
    reply.declared_length = 100;
    return reply;
  });
  EXPECT_EQ(get_json(server.base_url() + "/", 1000, Side::local).error(), errors::SERVICE_UNAVAILABLE);
  EXPECT_EQ(get_json(server.base_url() + "/", 1000, Side::service).error(), errors::API_UNREACHABLE);
}

TEST(BoundedRead, AnyJsonValueIsReturnedAndAnythingElseIsInvalidOutput) {
  std::string body;
  FakeHttpServer server([&](const FakeRequest&) { return FakeReply::json(body); });
  struct Case {
    std::string body;
    std::optional<nlohmann::json> value;
  };
  const Case cases[] = {
      {"[1,2]", nlohmann::json::array({1, 2})},
      {" \"text\" ", nlohmann::json("text")},
      {"42", nlohmann::json(42)},
      {"null", nlohmann::json(nullptr)},
      {"", std::nullopt},
      {"{\"a\":1} x", std::nullopt},
      {"{\"a\":\"\xFF\"}", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {std::string(127, '[') + std::string(127, ']'), nlohmann::json::parse(std::string(127, '[') + std::string(127, ']'))},
      {std::string(128, '[') + std::string(128, ']'), std::nullopt},
  };
  for (const Case& c : cases) {
    body = c.body;
    auto read = get_json(server.base_url() + "/", 1'048'576, Side::local);
    if (c.value) {
      ASSERT_TRUE(read) << c.body.substr(0, 20);
      EXPECT_EQ(*read, *c.value);
    } else {
      EXPECT_EQ(read.error(), errors::INVALID_MODEL_OUTPUT) << c.body.substr(0, 20);
    }
  }
}

TEST(HttpAccess, RedirectsAreReturnedNotFollowed) {
  FakeHttpServer server([](const FakeRequest& request) {
    if (request.path == "/moved") {
      FakeReply reply = FakeReply::json("{}", 302);
      reply.headers.emplace_back("Location", "/elsewhere");
      return reply;
    }
    return FakeReply::json("{\"followed\":true}");
  });
  auto http = client();
  auto response = http->send({HttpRequest::Method::get, server.base_url() + "/moved", std::nullopt, std::nullopt});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpAccess, SendsJsonBodiesAndTheAuthorizationHeaderWithoutExtras) {
  FakeHttpServer server([](const FakeRequest&) { return FakeReply::json("{}"); });
  auto http = client();
  std::string body(5000, 'a');
  body = "\"" + body + "\"";
  auto response = http->send({HttpRequest::Method::post, server.base_url() + "/p", body, "Bearer abc"});
  ASSERT_TRUE(response);
  EXPECT_TRUE(read_json_limited(std::move(*response), 100, Side::service));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer abc");
  EXPECT_FALSE(requests[0].headers.contains("referer"));
  EXPECT_FALSE(requests[0].headers.contains("expect"));
}

TEST(HttpAccess, RefusedConnectionIsUnreachableOnEitherSide) {
  std::string url;
  {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply::json("{}"); });
    url = server.base_url() + "/";
  }
  EXPECT_EQ(get_json(url, 100, Side::local).error(), errors::SERVICE_UNAVAILABLE);
  EXPECT_EQ(get_json(url, 100, Side::service).error(), errors::API_UNREACHABLE);
}

TEST(HttpAccess, APeerThatNeverAnswersRunsIntoTheTotalTimeOut) {
  FakeHttpServer server([](const FakeRequest&) {
    FakeReply reply;
    reply.never = true;
    return reply;
  });
  EXPECT_EQ(get_json(server.base_url() + "/", 100, Side::local, 1s).error(), errors::TIMEOUT_TRANSPORT);
  EXPECT_EQ(get_json(server.base_url() + "/", 100, Side::service, 1s).error(), errors::TIMEOUT_TRANSPORT);
}

TEST(HttpAccess, ABodyThatStallsRunsIntoTheTotalTimeOutWhileReading) {
  FakeHttpServer stall([](const FakeRequest&) {
    FakeReply reply = FakeReply::json("{\"partial\":");
    reply.declared_length = 50;
    reply.stall_after_body = true;
    return reply;
  });
  EXPECT_EQ(get_json(stall.base_url() + "/", 100, Side::service, 500ms).error(), errors::TIMEOUT_TRANSPORT);
}

TEST(HttpAccess, ATlsHandshakeThatNeverCompletesEndsAtTheFiveSecondConnectLimit) {
  FakeHttpServer silent([](const FakeRequest&) { return FakeReply::json("{}"); });  // speaks no TLS
  auto start = std::chrono::steady_clock::now();
  auto read = get_json("https://127.0.0.1:" + std::to_string(silent.port()) + "/", 100, Side::service, 60s);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(read.error(), errors::TIMEOUT_TRANSPORT);
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 30s);
}

TEST(HttpAccess, ASelfSignedCertificateIsRefusedAndNothingIsSent) {
  FakeHttpServer server([](const FakeRequest&) { return FakeReply::json("{}"); }, {.port = 0, .tls = true});
  EXPECT_EQ(get_json(server.base_url() + "/api/health", 100, Side::service).error(), errors::API_UNREACHABLE);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpAccess, ProxySettingsOfTheEnvironmentChangeNothing) {
  FakeHttpServer proxy([](const FakeRequest&) { return FakeReply::json("{\"via\":\"proxy\"}"); });
  FakeHttpServer peer([](const FakeRequest&) { return FakeReply::json("{\"via\":\"direct\"}"); });
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    setenv(name, proxy.base_url().c_str(), 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto read = get_json(peer.base_url() + "/", 100, Side::local);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["via"], "direct");
  EXPECT_EQ(proxy.connections(), 0);
}

TEST(RunBoundsOfAnInterview, CancelWakesTheWaitingRequestAtOnce) {
  FakeHttpServer server([](const FakeRequest&) {
    FakeReply reply;
    reply.never = true;
    return reply;
  });
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 60s);
  auto waiting = std::async(std::launch::async, [&] { return get_json(server.base_url() + "/", 100, Side::local, 120s, &bounds); });
  ASSERT_TRUE(server.wait_for_requests(1));
  pair.handle.abort();
  // Without the wake the wait would last until the 60-second deadline.
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error(), errors::CANCELLED);
  EXPECT_EQ(bounds.interrupted(), errors::CANCELLED);
}

TEST(RunBoundsOfAnInterview, CancelBeforeAnArrivedReplyIsTakenUpStillCancels) {
  FakeHttpServer server([](const FakeRequest&) { return FakeReply::json("{\"ok\":true}"); });
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 60s);
  auto http = client(120s, &bounds);
  auto response = http->send({HttpRequest::Method::get, server.base_url() + "/", std::nullopt, std::nullopt});
  ASSERT_TRUE(response);
  pair.handle.abort();
  EXPECT_EQ(read_json_limited(std::move(*response), 100, Side::local).error(), errors::CANCELLED);
  // Later requests of the same exchange are not even sent.
  EXPECT_EQ(http->send({HttpRequest::Method::get, server.base_url() + "/", std::nullopt, std::nullopt}).error().kind,
            HttpFailure::Kind::interrupted);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RunBoundsOfAnInterview, ACancelAfterTheReplyWasTakenUpChangesNothing) {
  FakeHttpServer server([](const FakeRequest&) { return FakeReply::json("{\"ok\":true}"); });
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 60s);
  auto read = get_json(server.base_url() + "/", 100, Side::local, 120s, &bounds);
  pair.handle.abort();
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["ok"], true);
  EXPECT_FALSE(bounds.interrupted());
}

TEST(RunBoundsOfAnInterview, TheDeadlineEndsAWaitWithTheInterviewTimeOut) {
  FakeHttpServer server([](const FakeRequest&) {
    FakeReply reply = FakeReply::json("{}");
    reply.delay = 60s;
    return reply;
  });
  auto pair = make_abort_pair();
  RunBounds bounds(pair.registration.signal(), RunBounds::Clock::now() + 200ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_json(server.base_url() + "/", 100, Side::local, 120s, &bounds).error(), errors::TIMEOUT_INTERVIEW);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "long before the reply would come";
}

}  // namespace
}  // namespace quellmar::ai
