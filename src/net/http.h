// HTTP client over libcurl. Speaks only http and https. A client is built from
// a profile (redirects, proxies, connection set-up and pool); every request
// sets its own time-out. Clients are thread-safe and reuse connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/url.h"

namespace quillora::net {

struct Header {
  std::string name;
  std::string value;
};

// Fields left unset keep libcurl's defaults.
struct ClientProfile {
  // Follow at most 10 redirects, to http and https only.
  bool follow_redirects = true;
  // Use the proxies that the environment names (http_proxy, https_proxy,
  // all_proxy, no_proxy). When false no proxy at all is used.
  bool use_proxy = true;
  // Limit on connection set-up (name lookup, TCP and TLS handshakes).
  std::optional<std::chrono::milliseconds> connect_timeout{};
  // Pooled connections idle for longer are not reused.
  std::optional<std::chrono::seconds> pool_idle_timeout{};
  // Turns TCP keep-alive on; probes start after this much idle time.
  std::optional<std::chrono::seconds> tcp_keepalive_idle{};
};

// What a client keeps of an answer's body unless the request says otherwise:
// a model's answer, a model list or a manifest is far smaller than this.
inline constexpr std::uint64_t kDefaultBodyLimit = 4 * 1024 * 1024;
// Bodies of statuses other than 2xx are only ever shown in part.
inline constexpr std::uint64_t kDefaultErrorBodyLimit = 8 * 1024;
inline constexpr std::uint64_t kNoBodyLimit = UINT64_MAX;

struct Request {
  std::string method = "GET";  // an HTTP token, e.g. "POST" or "DELETE"
  // A text is parsed with Url::parse; a parsed Url is sent exactly as parsed.
  std::variant<std::string, Url> url{};
  // Names must be HTTP tokens and values tab or visible ASCII (space to "~");
  // otherwise the request fails unsent.
  std::vector<Header> headers{};
  // Sent when not empty; POST sends it even when empty, HEAD never. Without
  // a Content-Type header none is sent.
  std::string body{};
  // Whole request: connection, sending, head and body. Unset: no limit.
  std::optional<std::chrono::milliseconds> timeout{};
  // Longest body of a 2xx answer, kept or streamed. A larger Content-Length
  // fails the request as soon as the head is in, a longer body (or one longer
  // than its Content-Length) as soon as it passes: Failure::too_large.
  std::uint64_t body_limit = kDefaultBodyLimit;
  // Longest body kept of any other status. Reading stops there with
  // Failure::too_large, the body holding its first `error_body_limit` bytes.
  std::uint64_t error_body_limit = kDefaultErrorBodyLimit;
};

enum class Failure {
  none,
  invalid_request,  // unusable URL, a scheme other than http/https, bad header; nothing sent
  transport,        // refused, unresolvable, connection broken, malformed answer
  timed_out,        // the request's or the connection set-up's time-out passed
  stalled,          // streamed body: no piece within the stall limit
  stopped,          // streamed body: the piece callback asked to stop
  too_large,        // the body passed the request's limit
};

struct Response {
  // Set once the final status line arrived. A failure with a status is a
  // failure while reading the body; one without is "no answer".
  std::optional<int> status{};
  std::vector<Header> headers{};  // of the final answer, in order
  // The whole body; for a streamed 2xx answer it stays empty. After a failure
  // it holds what arrived.
  std::string body{};
  Failure failure = Failure::none;
  // One line, empty on success. Without a status: "error sending request for
  // url (URL)" (user name and password left out of URL); with a status:
  // "response body too large" for Failure::too_large, "the response body
  // stalled: nothing arrived for 30 s" for Failure::stalled, otherwise
  // "error decoding response body".
  std::string description{};
  // A connection stood and the request went out on it: a time-out without a
  // status is then a slow server, not an unreachable one.
  bool request_sent = false;

  bool ok() const { return failure == Failure::none; }
  bool timed_out() const { return failure == Failure::timed_out; }
  // The first header of that name (ASCII case ignored), or null.
  const std::string* header(std::string_view name) const;
  // The Content-Length header when it is a plain unsigned integer.
  std::optional<std::uint64_t> content_length() const;
};

struct Stream {
  // Called with each piece of a 2xx body as it arrives, `head` holding the
  // status and headers. Returns false to stop the transfer (Failure::stopped);
  // must not throw. Bodies of other statuses go to Response::body instead.
  std::function<bool(const Response& head, std::string_view piece)> on_piece{};
  // Longest wait for the answer and then for each next piece of the body (of
  // any status), counted from the start of the request and afresh after the
  // head and every piece. Unset: no limit.
  std::optional<std::chrono::milliseconds> stall_limit{};
  // Longest time for the whole request, counted from its start, as decided
  // from the head when it arrives (from its Content-Length, say). Passing it
  // is Failure::timed_out. Unset, or none from the function: no limit.
  std::function<std::optional<std::chrono::milliseconds>(const Response& head)> deadline{};
};

class HttpClient {
 public:
  // Fails only when libcurl cannot be set up; the error is a one-line reason.
  static std::expected<HttpClient, std::string> create(const ClientProfile& profile);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends the request and reads the whole answer. Thread-safe; blocks.
  Response send(const Request& request) const;
  // Sends the request and hands a 2xx body to `stream` piece by piece.
  Response send_streamed(const Request& request, const Stream& stream) const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase ("Not Found" for 404); none for an unknown code.
std::optional<std::string_view> reason_phrase(int status);
// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

}  // namespace quillora::net
