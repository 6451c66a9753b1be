#include "ai/http_clients.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/model_server.h"
#include "ai/ollama.h"
#include "base/environment.h"
#include "runtime/runtime.h"
#include "support/fake_http_server.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

TEST(IsLocalUrl, Table) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"http://127.0.0.1:11434", true},
      {"  http://127.0.0.1:11434/ \n", true},
      {"http://localhost:11434", true},
      {"https://LocalHost/", true},
      {"http://127.2.3.4/", true},
      {"http://127.1/", true},  // the parser's short IPv4 form
      {"http://[::1]:11434", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://user@[::1]/", true},
      {"http://0.0.0.0:11434", false},
      {"http://192.168.1.20:11434", false},
      {"http://128.0.0.1/", false},
      {"http://example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::2]/", false},
      // The request would go to example.com; 127.0.0.1 is only user info.
      {"http://127.0.0.1\\@example.com/", false},
      {"http://127.0.0.1:11434@example.com/", false},
      {"http://example.com#@127.0.0.1", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:11434", false},
      {"", false},
      {"not a url", false},
      {"http://127.0.0.1:99999/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_url(c.url), c.local) << c.url;
  }
}

TEST(LocalUrl, IsTheParsedAddressThatWillBeSent) {
  const auto url = local_url(" http://127.1:11434/api/generate ");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->text(), "http://127.0.0.1:11434/api/generate");
}

// Points the proxy variables at `proxy` for the life of the object.
struct ProxyEnvironment {
  explicit ProxyEnvironment(const std::string& proxy) : http_proxy("http_proxy", proxy.c_str()) {}
  ScopedEnvironmentVariable http_proxy;
  ScopedEnvironmentVariable all_proxy{"all_proxy", nullptr};
  ScopedEnvironmentVariable all_proxy_upper{"ALL_PROXY", nullptr};
  ScopedEnvironmentVariable no_proxy{"no_proxy", nullptr};
  ScopedEnvironmentVariable no_proxy_upper{"NO_PROXY", nullptr};
};

// The process-wide clients pool their connections, and a pooled connection
// would hold up the fake server's shutdown; so every reply closes its own.
testing::FakeReply closing_reply(int status, std::string body, testing::FakeHeaders headers = {}) {
  headers.emplace_back("Connection", "close");
  return {.status = status, .headers = std::move(headers), .body = std::move(body)};
}

// Every request that can carry typed text or reach the local model server,
// through the clients the program uses for it.
struct LocalRequest {
  const char* name;
  const char* method;
  const char* path;
  std::function<void(const std::string& base_url)> send;
};

std::vector<LocalRequest> local_requests(ManualRuntime& runtime) {
  const auto model_server = [&runtime] {
    return ModelServer(*AI_HTTP_CLIENT(), ServerApplication{.installed = [] { return false; }}, runtime);
  };
  const auto settings_at = [](const std::string& base_url) {
    SettingsSnapshot settings;
    settings.ai_mode = AiMode::OllamaFast;
    settings.ollama_url = base_url;
    return settings;
  };
  return {
      {"local client", "GET", "/x",
       [](const std::string& base) { LOCAL_HTTP_CLIENT()->send({.url = base + "/x", .timeout = 10s}); }},
      {"chat", "POST", "/api/chat",
       [=](const std::string& base) {
         (void)ollama_chat({.timeout = 10s,
                            .settings = settings_at(base),
                            .system_prompt = "s",
                            .examples = {},
                            .user_text = "typed text",
                            .num_predict = 4});
       }},
      {"warm-up", "POST", "/api/generate", [=](const std::string& base) { (void)ollama_warm_up(settings_at(base)); }},
      {"status", "GET", "/api/tags", [=](const std::string& base) { (void)model_server().check_ollama_status(base); }},
      {"pull", "POST", "/api/pull",
       [=](const std::string& base) { (void)model_server().pull_ollama_model(base, "m", [](const PullProgress&) {}); }},
      {"delete", "DELETE", "/api/delete",
       [=](const std::string& base) { (void)model_server().delete_ollama_model(base, "m"); }},
  };
}

TEST(LocalModelServerRequests, FollowNoRedirectToAnotherHost) {
  ManualClock clock;
  ManualRuntime runtime(clock);
  ASSERT_NE(AI_HTTP_CLIENT(), nullptr);
  ASSERT_NE(LOCAL_HTTP_CLIENT(), nullptr);
  for (const LocalRequest& request : local_requests(runtime)) {
    testing::FakeHttpServer local;
    testing::FakeHttpServer elsewhere;
    local.reply(request.method, request.path, closing_reply(307, "", {{"Location", elsewhere.url(request.path)}}));
    elsewhere.reply(request.method, request.path, closing_reply(200, "{}"));

    request.send(local.url());

    EXPECT_EQ(local.requests().size(), 1u) << request.name;
    EXPECT_TRUE(elsewhere.requests().empty()) << request.name;
  }
  // A client with the library's defaults does follow it, which shows the server redirects.
  testing::FakeHttpServer local;
  testing::FakeHttpServer elsewhere;
  local.reply("GET", "/x", closing_reply(307, "", {{"Location", elsewhere.url("/x")}}));
  elsewhere.reply("GET", "/x", closing_reply(200, "moved"));
  EXPECT_EQ(net::HttpClient::create({})->send({.url = local.url("/x"), .timeout = 10s}).body, "moved");
}

TEST(LocalModelServerRequests, UseNoProxyFromTheEnvironment) {
  ManualClock clock;
  ManualRuntime runtime(clock);
  for (const LocalRequest& request : local_requests(runtime)) {
    testing::FakeHttpServer proxy;
    testing::FakeHttpServer local;
    local.reply(request.method, request.path, closing_reply(200, "{}"));
    const ProxyEnvironment environment(proxy.url());

    request.send(local.url());

    EXPECT_EQ(local.requests().size(), 1u) << request.name;
    EXPECT_TRUE(proxy.requests().empty()) << request.name;
  }
  // A client with the library's defaults honours the variable, which shows it is in effect.
  testing::FakeHttpServer proxy;
  testing::FakeHttpServer local;
  proxy.reply("GET", local.url("/x"), closing_reply(200, "proxied"));
  const ProxyEnvironment environment(proxy.url());
  EXPECT_EQ(net::HttpClient::create({})->send({.url = local.url("/x"), .timeout = 10s}).body, "proxied");
  EXPECT_TRUE(local.requests().empty());
}

}  // namespace
}  // namespace quillora
