/*
 * Builds three process-wide HTTP clients and holds the helpers that prepare requests and read
 * refusals. The getters differ in the profile they pass to build_once: pooling, redirects and
 * proxy use are set there and nowhere later. local_url decides whether an address is on this
 * machine by looking at the parsed host. For error texts, refused_body cleans the body and
 * shown_error_body then hides a secret and shortens the result.
 */
#include "ai/http_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/text.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// A failed build gives null, which the getter's static then keeps, so later calls return null too.
const net::HttpClient* build_once(const net::ClientProfile& profile) {
  auto client = net::HttpClient::create(profile);
  if (!client) return nullptr;
  // Lives to the end of the process, like its connection pool.
  return new net::HttpClient(std::move(*client));
}

// Brackets go first because inet_pton takes an IPv6 address only without them.
bool is_loopback_host(std::string_view host) {
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  if (ascii_lower(host) == "localhost") return true;
  const std::string address(host);
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 &&
         std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

net::ClientProfile pooled_profile() {
  net::ClientProfile profile;
  profile.pool_idle_timeout = 90s;
  profile.tcp_keepalive_idle = 30s;
  return profile;
}

net::ClientProfile without_redirects_or_proxy(net::ClientProfile profile) {
  profile.follow_redirects = false;
  profile.use_proxy = false;
  return profile;
}

net::ClientProfile gemini_profile() {
  net::ClientProfile profile = pooled_profile();
  profile.follow_redirects = false;
  return profile;
}

constexpr std::string_view kHiddenSecret = "***";
constexpr std::string_view kCutMark = "…";

}  // namespace

const net::HttpClient* AI_HTTP_CLIENT() {
  static const net::HttpClient* const client = build_once(without_redirects_or_proxy(pooled_profile()));
  return client;
}

const net::HttpClient* GEMINI_HTTP_CLIENT() {
  static const net::HttpClient* const client = build_once(gemini_profile());
  return client;
}

const net::HttpClient* LOCAL_HTTP_CLIENT() {
  // Starts from the default profile, so the pool and keep-alive settings of pooled_profile do not
  // apply here.
  static const net::HttpClient* const client = build_once(without_redirects_or_proxy({}));
  return client;
}

std::optional<net::Url> local_url(std::string_view url) {
  auto parsed = net::Url::parse(trim(url));
  if (!parsed) return std::nullopt;
  const std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!is_loopback_host(parsed->host())) return std::nullopt;
  return std::move(*parsed);
}

bool is_local_url(std::string_view url) { return local_url(url).has_value(); }

net::Request json_request(std::string method, std::string url, const Json& body) {
  return net::Request{
      .method = std::move(method),
      .url = std::move(url),
      .headers = {{"Content-Type", "application/json"}},
      .body = dump_compact(body),
  };
}

bool is_success_status(int status) { return status >= 200 && status <= 299; }

std::string refused_body(const net::Response& response) {
  // An answer over the size limit still holds a usable beginning; other failures yield no text.
  if (!response.ok() && response.failure != net::Failure::too_large) return {};
  return std::string(trim(sanitize_utf8(response.body)));
}

std::string shown_error_body(std::string_view body, std::string_view secret) {
  std::string hidden;
  // With secret "abc", "key=abc!" becomes "key=***!". On the last round found is npos, so substr
  // takes the whole tail.
  for (std::size_t at = 0;;) {
    const std::size_t found = secret.empty() ? std::string_view::npos : body.find(secret, at);
    hidden += body.substr(at, found - at);
    if (found == std::string_view::npos) break;
    hidden += kHiddenSecret;
    at = found + secret.size();
  }
  // Cutting comes after hiding: a secret split by the cut would no longer match and its beginning
  // would show.
  const std::string_view shown = first_code_points(hidden, kShownErrorBodyLength);
  if (shown.size() == hidden.size()) return hidden;
  return std::string(shown) + std::string(kCutMark);
}

}  // namespace quillora
