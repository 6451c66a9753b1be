#include "ai/http_clients.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/fake_http_server.h"

namespace quillora {
namespace {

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

// Sets a proxy variable for the life of the object.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : {"http_proxy", "all_proxy", "no_proxy", "NO_PROXY", "ALL_PROXY"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("http_proxy", proxy.c_str(), 1);
  }
  ~ProxyEnvironment() {
    ::unsetenv("http_proxy");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The process-wide clients pool their connections, and a pooled connection
// would hold up the fake server's shutdown; so every reply closes its own.
testing::FakeReply closing_reply(int status, std::string body, testing::FakeHeaders headers = {}) {
  headers.emplace_back("Connection", "close");
  return {.status = status, .headers = std::move(headers), .body = std::move(body)};
}

TEST(LocalHttpClient, DoesNotFollowRedirects) {
  testing::FakeHttpServer server;
  server.reply("GET", "/a", closing_reply(302, "", {{"Location", server.url("/b")}}));
  server.reply("GET", "/b", closing_reply(200, "moved"));
  ASSERT_NE(LOCAL_HTTP_CLIENT(), nullptr);

  const net::Response response = LOCAL_HTTP_CLIENT()->send({.url = server.url("/a"), .timeout = std::chrono::seconds(10)});
  EXPECT_EQ(response.status, 302);
  ASSERT_EQ(server.requests().size(), 1u);

  // The shared AI client does follow it, which shows the server redirects.
  ASSERT_NE(AI_HTTP_CLIENT(), nullptr);
  EXPECT_EQ(AI_HTTP_CLIENT()->send({.url = server.url("/a"), .timeout = std::chrono::seconds(10)}).status, 200);
}

TEST(LocalHttpClient, IgnoresProxyEnvironment) {
  testing::FakeHttpServer proxy;
  testing::FakeHttpServer target;
  target.reply("GET", "/x", closing_reply(200, "direct"));
  // A proxy is asked for the whole URL.
  proxy.reply("GET", target.url("/x"), closing_reply(200, "proxied"));
  const ProxyEnvironment environment(proxy.url());

  const net::Response response = LOCAL_HTTP_CLIENT()->send({.url = target.url("/x"), .timeout = std::chrono::seconds(10)});
  EXPECT_EQ(response.body, "direct");
  EXPECT_EQ(target.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());

  // The shared AI client honours the proxy, which shows the environment is in effect.
  EXPECT_EQ(AI_HTTP_CLIENT()->send({.url = target.url("/x"), .timeout = std::chrono::seconds(10)}).body, "proxied");
  EXPECT_EQ(target.requests().size(), 1u);
}

}  // namespace
}  // namespace quillora
