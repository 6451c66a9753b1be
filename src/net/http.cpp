#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

#include "base/text.h"

namespace quillora::net {
namespace {

// The stall limit is measured inside libcurl's transfer, on real time.
using SteadyClock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
// Idle handles kept per client; each holds its own small connection cache.
constexpr std::size_t kMaxIdleHandles = 16;

// curl_global_init is not thread-safe on every build; a function-local static
// runs it exactly once, before any handle exists.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Tab and visible ASCII only: anything else could split or corrupt the head.
bool is_header_value(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

// The first header of that name, ASCII case ignored, or null.
const Header* find_header(const std::vector<Header>& headers, std::string_view name) {
  const std::string lowered = ascii_lower(name);
  const auto found = std::ranges::find_if(headers, [&](const Header& h) { return ascii_lower(h.name) == lowered; });
  return found == headers.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> plain_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_2xx(int status) { return status >= 200 && status < 300; }

// "30 s", or "400 ms" for a part of a second.
std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  const Stream* stream = nullptr;
  Response response;
  bool head_complete = false;
  SteadyClock::time_point started_at{};
  SteadyClock::time_point last_piece_at{};
  std::optional<SteadyClock::duration> deadline{};
  // Bytes of the current answer's body so far, and how many it may have.
  std::uint64_t body_received = 0;
  std::uint64_t body_cap = 0;
  bool stalled = false;
  bool stopped = false;
  bool too_large = false;
  bool past_deadline = false;

  bool streams_body() const {
    return stream != nullptr && response.status && is_2xx(*response.status);
  }
};

// Called before each request is sent, the first and every followed redirect:
// what a previous answer left behind belongs to no final answer.
int on_prerequest(void* data, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.response.status.reset();
  transfer.response.headers.clear();
  transfer.response.body.clear();
  transfer.response.request_sent = true;
  transfer.head_complete = false;
  transfer.body_received = 0;
  transfer.last_piece_at = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

// Settles what the body of the answer whose head just ended may hold; false
// when its announced length is already too much.
bool accept_head(Transfer& transfer) {
  const Response& head = transfer.response;
  const Request& request = *transfer.request;
  if (transfer.stream != nullptr && transfer.stream->deadline) {
    if (const auto limit = transfer.stream->deadline(head)) transfer.deadline = *limit;
  }
  if (!is_2xx(*head.status)) {
    transfer.body_cap = request.error_body_limit;
    return true;
  }
  transfer.body_cap = request.body_limit;
  // A HEAD answer announces a body that never comes.
  if (request.method == "HEAD") return true;
  if (const auto length = head.content_length()) {
    if (*length > request.body_limit) return false;
    transfer.body_cap = *length;
  }
  return true;
}

std::optional<int> status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  int code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

std::size_t on_header_line(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto& transfer = *static_cast<Transfer*>(data);
  const std::size_t length = size * count;
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (const auto code = status_of_line(line)) {
    // Interim answers (100 Continue and the like) are not the status.
    if (*code >= 200) {
      transfer.response.status = *code;
      transfer.response.headers.clear();
    }
    return length;
  }
  if (!transfer.response.status || transfer.head_complete) return length;  // interim head or trailers
  if (line.empty()) {
    transfer.head_complete = true;
    transfer.last_piece_at = SteadyClock::now();
    if (!accept_head(transfer)) {
      transfer.too_large = true;
      return 0;
    }
    return length;
  }
  auto& headers = transfer.response.headers;
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    headers.back().value += ' ';
    headers.back().value += trim(line);
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
  return length;
}

std::size_t on_body_piece(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto& transfer = *static_cast<Transfer*>(data);
  const std::size_t length = size * count;
  if (length == 0) return 0;
  transfer.last_piece_at = SteadyClock::now();
  const std::uint64_t room = transfer.body_cap - transfer.body_received;
  if (length > room) {
    // A kept body keeps what fits, so an error answer can still be shown in part.
    if (!transfer.streams_body()) transfer.response.body.append(buffer, room);
    transfer.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body_received += length;
  if (!transfer.streams_body()) {
    transfer.response.body.append(buffer, length);
    return length;
  }
  if (!transfer.stream->on_piece(transfer.response, std::string_view(buffer, length))) {
    transfer.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(data);
  const auto now = SteadyClock::now();
  const auto& limit = transfer.stream->stall_limit;
  if (limit && now - transfer.last_piece_at > *limit) {
    transfer.stalled = true;
    return 1;
  }
  if (transfer.deadline && now - transfer.started_at > *transfer.deadline) {
    transfer.past_deadline = true;
    return 1;
  }
  return 0;
}

Response failed_unsent(std::string description) {
  Response response;
  response.failure = Failure::invalid_request;
  response.description = std::move(description);
  return response;
}

// Builds the header list; null with an error text for a header that must not be sent.
std::expected<HeaderList, std::string> header_list(const Request& request, bool sends_body) {
  HeaderList list;
  const auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  for (const Header& header : request.headers) {
    if (!is_token(header.name) || !is_header_value(header.value)) {
      return std::unexpected("invalid header: " + (is_token(header.name) ? header.name : std::string("(name)")));
    }
    // libcurl reads "Name:" as "remove Name"; "Name;" sends it empty.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line)) return std::unexpected("out of memory");
  }
  // No 100-continue round trip, and no form content type of libcurl's own.
  bool ok = find_header(request.headers, "Expect") != nullptr || append("Expect:");
  if (sends_body && find_header(request.headers, "Content-Type") == nullptr) ok = ok && append("Content-Type:");
  if (!ok) return std::unexpected("out of memory");
  return list;
}

}  // namespace

struct HttpClient::Impl {
  ClientProfile profile;
  std::mutex mutex;
  // Last in, first out: the handle used last holds the connection most likely alive.
  std::vector<EasyHandle> idle_handles;

  EasyHandle acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle_handles.empty()) {
        EasyHandle handle = std::move(idle_handles.back());
        idle_handles.pop_back();
        return handle;
      }
    }
    return EasyHandle(curl_easy_init());
  }

  // A surplus handle is cleaned up with the parameter, after the lock is released.
  void give_back(EasyHandle handle) {
    std::lock_guard lock(mutex);
    if (idle_handles.size() < kMaxIdleHandles) idle_handles.push_back(std::move(handle));
  }

  void apply_profile(CURL* curl) const {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (profile.follow_redirects) {
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    }
    // An empty proxy also overrides the environment's proxy variables.
    if (!profile.use_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (profile.connect_timeout) {
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(profile.connect_timeout->count()));
    }
    if (profile.pool_idle_timeout) {
      curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(profile.pool_idle_timeout->count()));
    }
    if (profile.tcp_keepalive_idle) {
      curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(profile.tcp_keepalive_idle->count()));
    }
  }

  Response perform(const Request& request, const Stream* stream);
};

Response HttpClient::Impl::perform(const Request& request, const Stream* stream) {
  // A private copy: libcurl only reads it, but callers may share their Url across threads.
  std::optional<Url> url;
  if (const auto* text = std::get_if<std::string>(&request.url)) {
    auto parsed = Url::parse(*text);
    if (!parsed) return failed_unsent(parsed.error());
    url = std::move(*parsed);
  } else {
    url = std::get<Url>(request.url);
  }
  if (url->curl_handle() == nullptr) return failed_unsent("out of memory");
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return failed_unsent("URL scheme is not http or https");
  if (!is_token(request.method)) return failed_unsent("invalid HTTP method");

  const bool is_head = request.method == "HEAD";
  const bool is_post = request.method == "POST";
  const bool sends_body = !is_head && (is_post || !request.body.empty());
  auto headers = header_list(request, sends_body);
  if (!headers) return failed_unsent(headers.error());

  EasyHandle handle = acquire();
  if (!handle) return failed_unsent("out of memory");
  CURL* curl = handle.get();
  curl_easy_reset(curl);  // keeps the handle's live connections
  apply_profile(curl);

  Transfer transfer;
  transfer.request = &request;
  transfer.stream = stream;
  curl_easy_setopt(curl, CURLOPT_CURLU, const_cast<Curl_URL*>(url->curl_handle()));
  if (is_head) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (!is_post && (request.method != "GET" || sends_body)) {
    // Also a GET with a body: libcurl would otherwise send it as POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (sends_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
  if (request.timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_prerequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (stream != nullptr && (stream->stall_limit || stream->deadline)) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  // The stall limit also bounds the wait for the answer: a server that accepts
  // the connection and never answers must not hold the caller forever.
  transfer.started_at = SteadyClock::now();
  transfer.last_piece_at = transfer.started_at;
  const CURLcode code = curl_easy_perform(curl);
  // The handle must not point at this call's locals once it is pooled again.
  curl_easy_reset(curl);
  give_back(std::move(handle));

  Response& response = transfer.response;
  if (code == CURLE_OK && response.status) return std::move(response);
  if (transfer.stopped) {
    response.failure = Failure::stopped;
  } else if (transfer.too_large) {
    response.failure = Failure::too_large;
  } else if (transfer.stalled) {
    response.failure = Failure::stalled;
  } else if (code == CURLE_OPERATION_TIMEDOUT || transfer.past_deadline) {
    response.failure = Failure::timed_out;
  } else {
    response.failure = Failure::transport;
  }
  if (!response.status) {
    response.description = "error sending request for url (" + url->text_without_credentials() + ")";
  } else if (response.failure == Failure::too_large) {
    response.description = "response body too large";
  } else if (response.failure == Failure::stalled) {
    response.description = "the response body stalled: nothing arrived for " + duration_text(*stream->stall_limit);
  } else {
    response.description = "error decoding response body";
  }
  return std::move(response);
}

std::expected<HttpClient, std::string> HttpClient::create(const ClientProfile& profile) {
  if (!curl_ready()) return std::unexpected("libcurl could not be initialised");
  auto impl = std::make_unique<Impl>();
  impl->profile = profile;
  return HttpClient(std::move(impl));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Response HttpClient::send(const Request& request) const { return impl_->perform(request, nullptr); }

Response HttpClient::send_streamed(const Request& request, const Stream& stream) const {
  return impl_->perform(request, &stream);
}

const std::string* Response::header(std::string_view name) const {
  const Header* found = find_header(headers, name);
  return found == nullptr ? nullptr : &found->value;
}

std::optional<std::uint64_t> Response::content_length() const {
  const std::string* value = header("Content-Length");
  return value == nullptr ? std::nullopt : plain_unsigned(*value);
}

std::optional<std::string_view> reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string status_text(int status) {
  const auto phrase = reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase.value_or("<unknown status code>"));
}

}  // namespace quillora::net
