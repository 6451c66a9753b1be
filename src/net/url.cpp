/*
 * Wraps libcurl's URL handle in a value type and percent-encodes path segments. parse builds the
 * handle, the resulting Url owns it alone, and the accessors read parts back out of it through
 * get_part. Copies duplicate the handle, so changing one leaves the other as it was.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <utility>

namespace quillora::net {
namespace {

// libcurl allocates the text, so it is copied and given back with curl_free. A part the URL lacks
// and a failed read both come back as an empty string.
std::string get_part(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::unexpected("out of memory");
  // curl_url_set takes a C string: an embedded NUL would cut the URL short.
  const std::string copy(text);
  CURLUcode code = copy.find('\0') == std::string::npos
                       ? curl_url_set(handle, CURLUPART_URL, copy.c_str(), 0)
                       : CURLUE_MALFORMED_INPUT;
  if (code != CURLUE_OK) {
    // No Url owns the handle yet, so this path has to free it.
    curl_url_cleanup(handle);
    return std::unexpected(std::string("invalid URL: ") + curl_url_strerror(code));
  }
  return Url(handle);
}

Url::Url(const Url& other) : handle_(curl_url_dup(other.handle_)) {}

Url& Url::operator=(const Url& other) {
  if (this != &other) {
    Url copy(other);
    std::swap(handle_, copy.handle_);
  }
  return *this;
}

// The source is left with null, which curl_url_cleanup accepts.
Url::Url(Url&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Url& Url::operator=(Url&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

Url::~Url() { curl_url_cleanup(handle_); }

std::string Url::text() const { return get_part(handle_, CURLUPART_URL); }
std::string Url::scheme() const { return get_part(handle_, CURLUPART_SCHEME); }
std::string Url::host() const { return get_part(handle_, CURLUPART_HOST); }

std::string Url::text_without_credentials() const {
  // Works on a duplicate, since setting a part to null removes it from the handle.
  Url copy(*this);
  curl_url_set(copy.handle_, CURLUPART_USER, nullptr, 0);
  curl_url_set(copy.handle_, CURLUPART_PASSWORD, nullptr, 0);
  return copy.text();
}

std::string encode_path_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (const char c : segment) {
    // Where char is signed, bytes above 0x7F would be negative and index outside kHex. "é" in
    // UTF-8 (C3 A9) becomes "%C3%A9", and "a/b" becomes "a%2Fb".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace quillora::net
