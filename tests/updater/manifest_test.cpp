/*
 * Feeds JSON texts to the manifest parser and checks the fields it returns or the exact error it
 * reports. Parsing gives either a complete manifest or one message naming the first thing found
 * wrong, so no partly filled manifest reaches a caller.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(ReleaseManifest, ReadsVersionNotesAndPackages) {
  const auto manifest = parse_release_manifest(R"({
    "version": "1.0.5-rc.1", "notes": "แก้คำผิด", "pub_date": "2026-01-31T09:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://example.test/q", "signature": "c2ln"},
                  "linux-aarch64": {"url": "https://example.test/a", "signature": "c2lnMg=="}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "1.0.5-rc.1");
  // The version is kept both as written and parsed; the parsed form serves for comparing.
  EXPECT_EQ(manifest->version, *parse_semver("1.0.5-rc.1"));
  EXPECT_EQ(manifest->notes, "แก้คำผิด");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://example.test/q");
  EXPECT_EQ(manifest->platforms.at("linux-aarch64").signature, "c2lnMg==");

  // Null notes count as absent, and an empty platforms object is accepted, though a missing one is
  // refused below.
  const auto bare = parse_release_manifest(R"({"version": "2.0.0", "notes": null, "platforms": {}})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->notes, std::nullopt);
}

TEST(ReleaseManifest, RefusesMalformedManifests) {
  // Broken JSON and valid JSON of another type share one message. Each later case spoils a single
  // field: notes may be null or absent but not a number, and an empty url is reported just like a
  // missing one.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "the release manifest is not a JSON object"},
      {"{", "the release manifest is not a JSON object"},
      {R"({"platforms": {}})", "the release manifest has no \"version\" text"},
      {R"({"version": "1.0", "platforms": {}})", "the release manifest's version \"1.0\" is not a semantic version"},
      {R"({"version": "1.0.5", "notes": 3, "platforms": {}})", "the release manifest's \"notes\" is not a text"},
      {R"({"version": "1.0.5", "pub_date": [], "platforms": {}})", "the release manifest's \"pub_date\" is not a text"},
      {R"({"version": "1.0.5"})", "the release manifest has no \"platforms\" object"},
      {R"({"version": "1.0.5", "platforms": {"linux-x86_64": {"url": "https://x"}}})",
       "the release manifest's platform \"linux-x86_64\" has no \"signature\" text"},
      {R"({"version": "1.0.5", "platforms": {"linux-x86_64": {"url": "", "signature": "s"}}})",
       "the release manifest's platform \"linux-x86_64\" has no \"url\" text"},
  };
  for (const auto& [text, error] : cases) {
    const auto manifest = parse_release_manifest(text);
    // This must stop the test, because error() may be read only when there is no manifest.
    ASSERT_FALSE(manifest) << text;
    EXPECT_EQ(manifest.error(), error) << text;
  }
}

}  // namespace
}  // namespace quillora
