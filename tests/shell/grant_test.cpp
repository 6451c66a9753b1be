/*
 * Checks what a page may ask of the shell and which content policy it is served under. Address
 * patterns are tried on their own first; check_grant then takes window label, page address,
 * operation and arguments, and either passes or gives the refusal text. The grant and the built-in
 * policy come from build_app_context(), so these tests also fail when the application's own
 * configuration changes, not only when the checking code does.
 */
#include "shell/grant.h"

#include <gtest/gtest.h>

#include "app/app_context.h"

namespace quillora {
namespace {

TEST(Grant, PatternsMatchAnyRunAtTheirStars) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // A star takes any run, even an empty one, and everything else must match exactly and to the
  // end. With a*b*c against axxbyyc the stars take xx and yy; axxbyy fails for want of the last c.
  // Case counts, so TEL: does not match tel:.
  for (const Case& c : std::initializer_list<Case>{
           {"https://*", "https://example.com/a?b", true},
           {"https://*", "https://", true},
           {"https://*", "http://example.com", false},
           {"mailto:*", "mailto:a@b.c", true},
           {"tel:*", "TEL:123", false},
           {"a*b*c", "axxbyyc", true},
           {"a*b*c", "axxbyy", false},
           {"*", "", true},
           {"exact", "exact", true},
           {"exact", "exact2", false},
       }) {
    EXPECT_EQ(matches_pattern(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(Grant, OnlyGrantedOperationsOfTheSixWindowsFromTheAppsOwnPagesPass) {
  const PermissionGrant grant = build_app_context().grant;
  const std::string page = "quillora://app/index.html?view=keymap";
  struct Case {
    std::string label;
    std::string page;
    std::string operation;
    Json args;
    std::string refusal;  // empty: allowed
  };
  for (const Case& c : std::vector<Case>{
           {"keymap", page, "window.set_position", {{"x", 1}, {"y", 2}}, ""},
           {"main", page, "clipboard.write_text", {{"text", "a"}}, ""},
           {"main", page, "event.emit", {{"event", "theme-changed"}}, ""},
           {"main", page, "app.set_theme", {{"theme", "dark"}}, ""},
           {"main", page, "opener.open_url", {{"url", "https://example.com"}}, ""},
           {"main", page, "opener.open_url", {{"url", "mailto:a@b.c"}}, ""},
           {"main", page, "opener.open_url", {{"url", "file:///etc/passwd"}},
            "opening file:///etc/passwd is not allowed"},
           {"main", page, "opener.open_url", {{"url", "javascript:alert(1)"}},
            "opening javascript:alert(1) is not allowed"},
           {"main", page, "opener.open_url", Json::object(), "opener.open_url needs a url"},
           {"main", page, "clipboard.read_text", Json::object(), "clipboard.read_text is not allowed"},
           {"main", page, "window.hide", Json::object(), "window.hide is not allowed"},
           {"other", page, "window.set_size", Json::object(), "window.set_size is not allowed on window other"},
           {"main", "https://example.com/", "clipboard.write_text", Json::object(),
            "clipboard.write_text is not allowed from this page"},
           {"main", "quillora://other/index.html", "window.scale_factor", Json::object(),
            "window.scale_factor is not allowed from this page"},
       }) {
    const auto result = check_grant(grant, c.label, c.page, c.operation, c.args);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result) << c.operation << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.operation;
      EXPECT_EQ(result.error(), c.refusal);
    }
  }
}

TEST(Grant, APagesInlineScriptDigestsJoinItsPolicy) {
  const std::string_view digests[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const EmbeddedAsset page{"/index.html", "text/html", "<p>", digests};
  const EmbeddedAsset style{"/a.css", "text/css", "p{}", {}};
  // The digests are added as a separate script-src directive after the policy. An asset without
  // digests gets the policy unchanged.
  EXPECT_EQ(content_security_policy_for("default-src 'self'; connect-src 'none'", page),
            "default-src 'self'; connect-src 'none'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
  EXPECT_EQ(content_security_policy_for("default-src 'self'", style), "default-src 'self'");
}

TEST(Grant, TheBuiltInPolicyKeepsPagesOffTheNetwork) {
  const AppContext context = build_app_context();
  EXPECT_NE(context.content_security_policy.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(context.content_security_policy.find("connect-src 'none'"), std::string::npos);
  EXPECT_EQ(context.content_security_policy.find("unsafe-eval"), std::string::npos);
  // Without this flag the loop would pass when no asset has the path.
  bool page_found = false;
  for (const EmbeddedAsset& asset : context.assets) {
    if (asset.path == "/index.html") {
      page_found = true;
      EXPECT_EQ(asset.mime_type, "text/html");
      // Under default-src 'self' an inline script runs only if its digest is listed, so a page
      // with inline scripts and no digests would not work.
      EXPECT_FALSE(asset.script_digests.empty());
    }
  }
  EXPECT_TRUE(page_found);
}

}  // namespace
}  // namespace quillora
