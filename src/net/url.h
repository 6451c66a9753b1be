// URLs parsed by libcurl's own parser, so that the URL a caller checks (for
// instance "is this server on this machine") is the very URL that is sent.
#pragma once

#include <expected>
#include <string>
#include <string_view>

struct Curl_URL;  // libcurl's CURLU

namespace quillora::net {

class Url {
 public:
  // Parses an absolute URL (the scheme is required). The error is a one-line
  // reason. Surrounding white space is not trimmed here.
  static std::expected<Url, std::string> parse(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&& other) noexcept;
  Url& operator=(Url&& other) noexcept;
  ~Url();

  // The URL as libcurl writes it back, which is exactly what a request to it sends.
  std::string text() const;
  // Lower case, e.g. "http".
  std::string scheme() const;
  // As the URL writes it: an IPv6 address keeps its brackets ("[::1]").
  std::string host() const;
  // The URL without user name and password, for failure descriptions.
  std::string text_without_credentials() const;

  // The parsed form, for the HTTP client, which sends it as it is.
  const Curl_URL* curl_handle() const { return handle_; }

 private:
  explicit Url(Curl_URL* handle) : handle_(handle) {}
  Curl_URL* handle_;
};

// Percent-encodes every byte of `segment` except the unreserved characters
// (ASCII letters, digits, "-", ".", "_", "~"), so it is one path segment.
std::string encode_path_segment(std::string_view segment);

}  // namespace quillora::net
