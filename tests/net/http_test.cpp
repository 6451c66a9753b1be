#include "net/http.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/environment.h"
#include "support/fake_http_server.h"

namespace quillora::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakePiece;
using testing::FakeReply;

// Generous: these bound real waits on a peer that deliberately stays silent.
constexpr auto kShortTimeout = 400ms;

HttpClient make_client(const ClientProfile& profile = {}) {
  auto client = HttpClient::create(profile);
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

ClientProfile direct_profile() { return ClientProfile{.follow_redirects = false, .use_proxy = false}; }

// A port on 127.0.0.1 where nothing listens any more.
int closed_port() {
  FakeHttpServer server;
  return server.port();
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  FakeHttpServer server;
  server.reply("POST", "/api/chat",
               {.status = 201, .headers = {{"X-Reply", "yes"}}, .body = R"({"message":{"content":"สวัสดี"}})"});
  const HttpClient client = make_client();

  const Response response = client.send({.method = "POST",
                                         .url = server.url("/api/chat?x=1"),
                                         .headers = {{"Content-Type", "application/json"}, {"X-Model", "m"}},
                                         .body = R"({"model":"m"})",
                                         .timeout = 10s});

  ASSERT_TRUE(response.ok()) << response.description;
  EXPECT_EQ(response.status, 201);
  ASSERT_NE(response.header("x-reply"), nullptr);
  EXPECT_EQ(*response.header("x-reply"), "yes");
  EXPECT_EQ(response.body, R"({"message":{"content":"สวัสดี"}})");
  EXPECT_TRUE(response.description.empty());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/chat");
  EXPECT_EQ(requests[0].body, R"({"model":"m"})");
  ASSERT_NE(requests[0].header("content-type"), nullptr);
  EXPECT_EQ(*requests[0].header("content-type"), "application/json");
  ASSERT_NE(requests[0].header("X-Model"), nullptr);
  EXPECT_EQ(*requests[0].header("X-Model"), "m");
  EXPECT_EQ(requests[0].header("Expect"), nullptr);
}

TEST(HttpClient, SendsOtherMethodsWithTheirBodiesAndNoContentTypeOfItsOwn) {
  FakeHttpServer server;
  server.reply("DELETE", "/api/delete", {.status = 200});
  server.reply("GET", "/api/tags", {.status = 200, .body = "tags"});
  const HttpClient client = make_client();

  EXPECT_EQ(client.send({.method = "DELETE", .url = server.url("/api/delete"), .body = "{}"}).status, 200);
  EXPECT_EQ(client.send({.url = server.url("/api/tags")}).body, "tags");
  EXPECT_EQ(client.send({.method = "POST", .url = server.url("/api/tags")}).status, 404);
  EXPECT_EQ(client.send({.url = server.url("/api/tags"), .body = "q"}).status, 200);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header("Content-Type"), nullptr);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[2].method, "POST");
  ASSERT_NE(requests[2].header("Content-Length"), nullptr);
  EXPECT_EQ(*requests[2].header("Content-Length"), "0");
  EXPECT_EQ(requests[3].method, "GET");  // a body does not turn it into POST
}

TEST(HttpClient, ErrorStatusIsAnAnswerWithItsBody) {
  FakeHttpServer server;
  server.reply("GET", "/missing", {.status = 404});
  server.reply("GET", "/busy", {.status = 503, .body = "  overloaded \n"});
  const HttpClient client = make_client();

  const Response missing = client.send({.url = server.url("/missing")});
  EXPECT_TRUE(missing.ok());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  const Response busy = client.send({.url = server.url("/busy")});
  EXPECT_TRUE(busy.ok());
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "  overloaded \n");
}

TEST(HttpClient, TimeOutBeforeTheHeadIsNoAnswer) {
  FakeHttpServer server;
  server.reply("POST", "/slow", {.held = true});
  const HttpClient client = make_client();

  const Response response = client.send({.method = "POST", .url = server.url("/slow"), .timeout = kShortTimeout});

  EXPECT_FALSE(response.ok());
  EXPECT_TRUE(response.timed_out());
  EXPECT_FALSE(response.status.has_value());
  EXPECT_EQ(response.description, "error sending request for url (" + server.url("/slow") + ")");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, WithoutATimeOutWaitsAsLongAsTheServerHoldsTheHead) {
  FakeHttpServer server;
  server.reply("GET", "/held", {.body = "released", .held = true});
  const HttpClient client = make_client();
  std::optional<Response> response;

  std::jthread request([&] { response = client.send({.url = server.url("/held")}); });
  ASSERT_TRUE(server.wait_for_requests(1));
  server.release();
  request.join();

  ASSERT_TRUE(response.has_value());
  EXPECT_TRUE(response->ok()) << response->description;
  EXPECT_EQ(response->body, "released");
}

TEST(HttpClient, TimeOutDuringTheBodyFollowsTheStatus) {
  FakeHttpServer server;
  server.reply("GET", "/stuck", {.pieces = {{.text = "first"}, {.text = "never", .held = true}}});
  const HttpClient client = make_client();

  const Response response = client.send({.url = server.url("/stuck"), .timeout = kShortTimeout});

  EXPECT_TRUE(response.timed_out());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "first");
  EXPECT_EQ(response.description, "error decoding response body");
}

TEST(HttpClient, RefusedConnectionIsNoAnswerAndHidesCredentials) {
  const int port = closed_port();
  const HttpClient client = make_client();
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(port) + "/api/tags";

  const Response response = client.send({.url = url, .timeout = 10s});

  EXPECT_EQ(response.failure, Failure::transport);
  EXPECT_FALSE(response.timed_out());
  EXPECT_FALSE(response.status.has_value());
  EXPECT_EQ(response.description,
            "error sending request for url (http://127.0.0.1:" + std::to_string(port) + "/api/tags)");
}

TEST(HttpClient, BrokenBodyIsAFailureAfterTheStatus) {
  FakeHttpServer server;
  server.reply("GET", "/cut", {.body = "part", .break_mid_body = true});
  const HttpClient client = make_client();

  const Response response = client.send({.url = server.url("/cut"), .timeout = 10s});

  EXPECT_EQ(response.failure, Failure::transport);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "part");
  EXPECT_EQ(response.description, "error decoding response body");
}

TEST(HttpClient, StreamedPiecesArriveInOrderAsTheyCome) {
  FakeHttpServer server;
  server.reply("POST", "/api/pull",
               {.headers = {{"Content-Type", "application/x-ndjson"}},
                .pieces = {{.text = "one\n"}, {.text = "two\n", .held = true}, {.text = "three\n", .delay = 20ms}}});
  const HttpClient client = make_client();
  std::vector<std::string> pieces;
  std::optional<int> status_seen;

  const Response response = client.send_streamed(
      {.method = "POST", .url = server.url("/api/pull"), .timeout = 10s},
      {.on_piece = [&](const Response& head, std::string_view piece) {
        status_seen = head.status;
        EXPECT_NE(head.header("Content-Type"), nullptr);
        // The second piece waits for this: the first must come on its own, while the body is open.
        if (pieces.empty()) server.release();
        pieces.emplace_back(piece);
        return true;
      }});

  ASSERT_TRUE(response.ok()) << response.description;
  EXPECT_EQ(status_seen, 200);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces[0], "one\n");
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, "one\ntwo\nthree\n");
  EXPECT_EQ(response.body, "");
}

TEST(HttpClient, StallLimitAbortsAQuietBody) {
  FakeHttpServer server;
  server.reply("POST", "/api/pull", {.pieces = {{.text = "one"}, {.text = "never", .held = true}}});
  const HttpClient client = make_client();
  std::string received;

  const Response response = client.send_streamed({.method = "POST", .url = server.url("/api/pull")},
                                                 {.on_piece =
                                                      [&](const Response&, std::string_view piece) {
                                                        received += piece;
                                                        return true;
                                                      },
                                                  .stall_limit = kShortTimeout});

  EXPECT_EQ(response.failure, Failure::stalled);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(received, "one");
  EXPECT_EQ(response.description, "the response body stalled: nothing arrived for 400 ms");
}

TEST(HttpClient, StallLimitBoundsTheWaitForAnAnswer) {
  FakeHttpServer server;
  server.reply("POST", "/api/pull", {.body = "late", .held = true});
  const HttpClient client = make_client();

  const Response response =
      client.send_streamed({.method = "POST", .url = server.url("/api/pull"), .timeout = 30s},
                           {.on_piece = [](const Response&, std::string_view) { return true; },
                            .stall_limit = kShortTimeout});
  server.release();

  EXPECT_EQ(response.failure, Failure::stalled);
  EXPECT_FALSE(response.status);
}

TEST(HttpClient, StallLimitRestartsWithTheHeadAndEveryPiece) {
  FakeHttpServer server;
  // Each wait is shorter than the limit; the total is not.
  server.reply("GET", "/slow",
               {.pieces = {{.text = "a", .delay = 300ms},
                           {.text = "b", .delay = 300ms},
                           {.text = "c", .delay = 300ms},
                           {.text = "d", .delay = 300ms}},
                .head_delay = 300ms});
  const HttpClient client = make_client();
  std::string received;

  const Response response = client.send_streamed({.url = server.url("/slow")},
                                                 {.on_piece =
                                                      [&](const Response&, std::string_view piece) {
                                                        received += piece;
                                                        return true;
                                                      },
                                                  .stall_limit = 1200ms});

  EXPECT_TRUE(response.ok()) << response.description;
  EXPECT_EQ(received, "abcd");
}

TEST(HttpClient, StallLimitAlsoBoundsAnErrorBody) {
  FakeHttpServer server;
  server.reply("POST", "/api/pull", {.status = 500, .pieces = {{.text = "half"}, {.text = "never", .held = true}}});
  const HttpClient client = make_client();

  const Response response =
      client.send_streamed({.method = "POST", .url = server.url("/api/pull"), .timeout = 30s},
                           {.on_piece = [](const Response&, std::string_view) { return true; },
                            .stall_limit = kShortTimeout});
  server.release();

  EXPECT_EQ(response.failure, Failure::stalled);
  EXPECT_EQ(response.status, 500);
}

TEST(HttpClient, BodiesStopAtTheirLimitBeforeAndWhileReading) {
  const auto chunked = [](int status, std::vector<std::string> texts) {
    FakeReply reply{.status = status};
    for (auto& text : texts) reply.pieces.push_back({.text = std::move(text)});
    return reply;
  };
  const struct {
    const char* name;
    FakeReply reply;
    bool streamed;
    Failure failure;
    std::string kept;  // the body kept, or the pieces handed on when streamed
  } rows[] = {
      {"a 2xx at its limit", {.body = "0123456789"}, false, Failure::none, "0123456789"},
      {"a 2xx whose Content-Length passes the limit is not read", {.body = "0123456789A"}, false, Failure::too_large,
       ""},
      {"a chunked 2xx passing the limit keeps what fits", chunked(200, {"01234", "56789A"}), false,
       Failure::too_large, "0123456789"},
      {"a streamed 2xx is cut off at the limit", chunked(200, {"01234", "56789A"}), true, Failure::too_large,
       "01234"},
      {"a streamed 2xx with a Content-Length too large", {.body = "0123456789A"}, true, Failure::too_large, ""},
      {"an error body keeps its first bytes", {.status = 500, .body = std::string(20, 'e')}, false,
       Failure::too_large, std::string(8, 'e')},
      {"a chunked error body keeps its first bytes", chunked(502, {"eeeee", "eeeee"}), true, Failure::too_large,
       std::string(8, 'e')},
  };
  for (const auto& row : rows) {
    FakeHttpServer server;
    server.reply("GET", "/body", row.reply);
    const Request request{.url = server.url("/body"), .timeout = 10s, .body_limit = 10, .error_body_limit = 8};
    std::string streamed;
    const Response response =
        row.streamed ? make_client().send_streamed(request, {.on_piece = [&](const Response&, std::string_view piece) {
          streamed += piece;
          return true;
        }})
                     : make_client().send(request);

    EXPECT_EQ(response.failure, row.failure) << row.name;
    EXPECT_EQ(response.status, row.reply.status) << row.name;
    EXPECT_EQ(row.streamed && row.reply.status == 200 ? streamed : response.body, row.kept) << row.name;
    if (row.failure == Failure::too_large) {
      EXPECT_EQ(response.description, "response body too large") << row.name;
    }
  }
}

TEST(HttpClient, ADeadlineFromTheHeadEndsATricklingBody) {
  FakeHttpServer server;
  FakeReply trickle{.headers = {{"X-Size", "small"}}};
  for (int i = 0; i < 100; ++i) trickle.pieces.push_back({.text = "x", .delay = 100ms});
  server.reply("GET", "/package", trickle);
  std::optional<std::string> size_seen;

  const Response response = make_client().send_streamed(
      {.url = server.url("/package")},
      {.on_piece = [](const Response&, std::string_view) { return true; },
       .stall_limit = 30s,
       .deadline = [&](const Response& head) -> std::optional<std::chrono::milliseconds> {
         size_seen = *head.header("X-Size");
         return kShortTimeout;
       }});

  EXPECT_EQ(size_seen, "small");
  EXPECT_EQ(response.failure, Failure::timed_out);
  EXPECT_EQ(response.status, 200);
}

TEST(HttpClient, TellsASlowServerFromAnUnreachableOne) {
  FakeHttpServer server;
  server.reply("GET", "/held", {.held = true});
  const Response slow = make_client().send({.url = server.url("/held"), .timeout = kShortTimeout});
  EXPECT_TRUE(slow.timed_out());
  EXPECT_TRUE(slow.request_sent);

  const Response refused = make_client().send({.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/",
                                               .timeout = kShortTimeout});
  EXPECT_FALSE(refused.request_sent);
  server.release();
}

TEST(HttpClient, PieceCallbackCanStopTheTransfer) {
  FakeHttpServer server;
  server.reply("GET", "/stream", {.pieces = {{.text = "bad"}, {.text = "more", .held = true}}});
  const HttpClient client = make_client();
  int calls = 0;

  const Response response = client.send_streamed({.url = server.url("/stream"), .timeout = 10s},
                                                 {.on_piece = [&](const Response&, std::string_view) {
                                                   ++calls;
                                                   return false;
                                                 }});

  EXPECT_EQ(response.failure, Failure::stopped);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(calls, 1);
}

TEST(HttpClient, StreamedErrorStatusCollectsItsBody) {
  FakeHttpServer server;
  server.reply("POST", "/api/pull", {.status = 500, .pieces = {{.text = "model "}, {.text = "not found"}}});
  const HttpClient client = make_client();
  bool called = false;

  const Response response = client.send_streamed({.method = "POST", .url = server.url("/api/pull")},
                                                 {.on_piece = [&](const Response&, std::string_view) {
                                                   called = true;
                                                   return true;
                                                 }});

  EXPECT_TRUE(response.ok());
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "model not found");
  EXPECT_FALSE(called);
}

TEST(HttpClient, FollowsRedirectsOnlyWhenTheProfileSays) {
  FakeHttpServer server;
  server.reply("GET", "/old", {.status = 302, .headers = {{"Location", "/new"}}, .body = "moved"});
  server.reply("GET", "/new", {.body = "here"});

  const Response direct = make_client(direct_profile()).send({.url = server.url("/old")});
  EXPECT_TRUE(direct.ok());
  EXPECT_EQ(direct.status, 302);
  EXPECT_EQ(direct.body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);

  const Response followed = make_client().send({.url = server.url("/old")});
  EXPECT_TRUE(followed.ok());
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "here");
  EXPECT_EQ(followed.header("Location"), nullptr);
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[2].path, "/new");
}

TEST(HttpClient, NeverFollowsARedirectToAnotherScheme) {
  FakeHttpServer server;
  server.reply("GET", "/to-file", {.status = 302, .headers = {{"Location", "file:///etc/hosts"}}});

  const Response response = make_client().send({.url = server.url("/to-file")});

  EXPECT_FALSE(response.ok());
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, ProxyFromTheEnvironmentOnlyWhereTheProfileAllows) {
  FakeHttpServer target;
  FakeHttpServer proxy;
  target.reply("GET", "/api/generate", {.body = "direct"});
  const ScopedEnvironmentVariable http_proxy("http_proxy", proxy.url().c_str());
  const ScopedEnvironmentVariable all_proxy("all_proxy", nullptr);
  const ScopedEnvironmentVariable all_proxy_upper("ALL_PROXY", nullptr);
  const ScopedEnvironmentVariable no_proxy("no_proxy", nullptr);
  const ScopedEnvironmentVariable no_proxy_upper("NO_PROXY", nullptr);

  const Response direct = make_client(direct_profile()).send({.url = target.url("/api/generate"), .timeout = 10s});
  EXPECT_EQ(direct.body, "direct");
  EXPECT_EQ(target.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());

  // The same request through a client that honours the environment reaches the proxy.
  make_client().send({.url = target.url("/api/generate"), .timeout = 10s});
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, target.url("/api/generate"));
  EXPECT_EQ(target.requests().size(), 1u);
}

TEST(HttpClient, FailsUnsentOnOtherSchemesAndUnsafeHeaders) {
  FakeHttpServer server;
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const HttpClient client = make_client();
  const Request cases[] = {
      {.url = "file:///etc/hosts"},
      {.url = "gopher://" + authority + "/"},
      {.url = "ftp://" + authority + "/"},
      {.url = "127.0.0.1:" + std::to_string(server.port())},
      {.url = "not a url"},
      {.url = server.url("/x"), .headers = {{"x-goog-api-key", "key\r\nX-Injected: 1"}}},
      {.url = server.url("/x"), .headers = {{"x-goog-api-key", "คีย์"}}},
      {.url = server.url("/x"), .headers = {{"Bad Name", "v"}}},
      {.method = "GET /x HTTP/1.1\r\n", .url = server.url("/x")},
  };
  for (const Request& request : cases) {
    const Response response = client.send(request);
    EXPECT_EQ(response.failure, Failure::invalid_request) << response.description;
    EXPECT_FALSE(response.status.has_value());
    EXPECT_FALSE(response.description.empty());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, SendsAParsedUrlAsParsed) {
  FakeHttpServer server;
  server.reply("GET", "/b", {.body = "b"});
  const auto url = Url::parse(server.url("/a/../b"));
  ASSERT_TRUE(url.has_value());

  const Response response = make_client().send({.url = *url});

  EXPECT_EQ(response.body, "b");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.url(server.requests()[0].target), url->text());
}

TEST(HttpClient, ReusesTheConnectionForTheNextRequest) {
  FakeHttpServer server;
  server.reply("GET", "/api/tags", {.body = "{}"});
  const HttpClient client = make_client({.pool_idle_timeout = 90s, .tcp_keepalive_idle = 30s});

  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.send({.url = server.url("/api/tags")}).status, 200);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  EXPECT_EQ(requests[2].remote_port, requests[0].remote_port);
}

TEST(HttpClient, SharedByManyThreads) {
  FakeHttpServer server;
  server.reply("POST", "/echo", {.body = "ok"});
  const HttpClient client = make_client();
  constexpr int kThreads = 6;
  constexpr int kRequestsEach = 5;
  std::vector<int> successes(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRequestsEach; ++i) {
          const Response r = client.send({.method = "POST", .url = server.url("/echo"), .body = std::to_string(t)});
          if (r.ok() && r.status == 200 && r.body == "ok") ++successes[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(successes[t], kRequestsEach) << t;
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kRequestsEach));
}

}  // namespace
}  // namespace quillora::net
