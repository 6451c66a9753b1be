// The HTTP clients through which the program reaches the model services, and
// the test whether a server address is on this machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "net/http.h"
#include "net/url.h"

namespace quillora {

// Shared by every request to the local model server except the model
// download. Like LOCAL_HTTP_CLIENT it follows no redirects and uses no proxy,
// so typed text never leaves the machine by that road; it also keeps pooled
// connections alive. Built on first use; null if it could not be built.
const net::HttpClient* AI_HTTP_CLIENT();

// For requests that carry the Gemini key: the AI client's pool settings; it
// follows no redirects, so the key is only ever sent to the host it was
// meant for, but it may go through the environment's proxy. Built on first
// use; null if it could not be built.
const net::HttpClient* GEMINI_HTTP_CLIENT();

// For requests that carry typed text to a local server: follows no redirects
// and uses no proxy, so nothing it sends can be routed off the machine.
// Built on first use; null if it could not be built (not retried).
const net::HttpClient* LOCAL_HTTP_CLIENT();

// The URL parsed as the HTTP client will send it, when it is an http or https
// address on the loopback interface: the host localhost (any letter case), an
// IPv4 address 127.x.y.z or the IPv6 address ::1. Surrounding white space is
// ignored. Send the returned Url itself, so the address checked is the one used.
std::optional<net::Url> local_url(std::string_view url);
bool is_local_url(std::string_view url);

// What a model service's answer cannot be read as, after "could not read".
inline constexpr std::string_view kUndecodableBody = "error decoding response body";

// A request carrying `body` as compact JSON.
net::Request json_request(std::string method, std::string url, const Json& body);

bool is_success_status(int status);

// The body of an answer the server refused, as valid UTF-8 and trimmed; a
// body that broke off while being read counts as empty, one cut at the
// request's error-body limit is what arrived.
std::string refused_body(const net::Response& response);

// How much of a refused answer's body an error text shows.
inline constexpr std::size_t kShownErrorBodyLength = 300;

// `body` as an error text shows it: every occurrence of `secret` (when not
// empty) hidden, since a server or proxy may echo the request's headers, and
// cut to its first kShownErrorBodyLength characters, "…" marking the cut.
std::string shown_error_body(std::string_view body, std::string_view secret = {});

}  // namespace quillora
