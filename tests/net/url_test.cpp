#include "net/url.h"

#include <gtest/gtest.h>

#include "net/http.h"

namespace quillora::net {
namespace {

TEST(StatusText, StandardPhrasesAndUnknownCodes) {
  struct Case {
    int status;
    std::optional<std::string_view> phrase;
    std::string text;
  };
  const Case cases[] = {
      {200, "OK", "200 OK"},
      {302, "Found", "302 Found"},
      {400, "Bad Request", "400 Bad Request"},
      {404, "Not Found", "404 Not Found"},
      {418, "I'm a teapot", "418 I'm a teapot"},
      {429, "Too Many Requests", "429 Too Many Requests"},
      {503, "Service Unavailable", "503 Service Unavailable"},
      {599, std::nullopt, "599 <unknown status code>"},
      {299, std::nullopt, "299 <unknown status code>"},
      {0, std::nullopt, "0 <unknown status code>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason_phrase(c.status), c.phrase) << c.status;
    EXPECT_EQ(status_text(c.status), c.text);
  }
}

TEST(EncodePathSegment, LeavesOnlyUnreservedCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"gemini-3.5-flash-lite", "gemini-3.5-flash-lite"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"model:tag~_", "model%3Atag~_"},
      {"ก", "%E0%B8%81"},
      {"สวัสดี", "%E0%B8%AA%E0%B8%A7%E0%B8%B1%E0%B8%AA%E0%B8%94%E0%B8%B5"},
      {"..", ".."},
      {"", ""},
  };
  for (const auto& [segment, encoded] : cases) EXPECT_EQ(encode_path_segment(segment), encoded) << segment;
}

TEST(Url, ParsesAsLibcurlWillSend) {
  struct Case {
    std::string_view input;
    std::string_view text;
    std::string_view scheme;
    std::string_view host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434/", "http", "127.0.0.1"},
      {"HTTPS://LocalHost:8080/a/../b?x=1", "https://LocalHost:8080/b?x=1", "https", "LocalHost"},
      {"http://[::1]:11434/api", "http://[::1]:11434/api", "http", "[::1]"},
      {"http://[0:0::1]/", "http://[::1]/", "http", "[::1]"},
      {"http://127.1/", "http://127.0.0.1/", "http", "127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1/", "http", "127.0.0.1"},
      {"http://user:pw@host/p", "http://user:pw@host/p", "http", "host"},
      {"ftp://files.example/", "ftp://files.example/", "ftp", "files.example"},
      {"file:///etc/hosts", "file:///etc/hosts", "file", ""},
  };
  for (const Case& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
    EXPECT_EQ(url->text(), c.text) << c.input;
    EXPECT_EQ(url->scheme(), c.scheme) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
  }
}

TEST(Url, RejectsWhatLibcurlCannotSend) {
  const std::string_view cases[] = {
      "",
      "not a url",
      "localhost:11434",
      " http://127.0.0.1/",
      "http://",
      "http://bad host/",
      "http://[::1/",
      "http://host:99999/",
      "http://host/a b",
      std::string_view("http://host/\0x", 14),
  };
  for (const std::string_view input : cases) {
    const auto url = Url::parse(input);
    ASSERT_FALSE(url.has_value()) << input;
    EXPECT_TRUE(url.error().starts_with("invalid URL: ")) << url.error();
  }
}

TEST(Url, CopiesAreIndependentAndCredentialsCanBeLeftOut) {
  auto original = Url::parse("http://user:secret@127.0.0.1:9/x?q=1");
  ASSERT_TRUE(original.has_value());
  Url copy = *original;
  EXPECT_EQ(copy.text_without_credentials(), "http://127.0.0.1:9/x?q=1");
  EXPECT_EQ(original->text(), "http://user:secret@127.0.0.1:9/x?q=1");
  Url moved = std::move(copy);
  EXPECT_EQ(moved.host(), "127.0.0.1");
  copy = moved;
  EXPECT_EQ(copy.text(), moved.text());
}

}  // namespace
}  // namespace quillora::net
