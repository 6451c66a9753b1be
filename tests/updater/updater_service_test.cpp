#include "updater/updater.h"

#include <gtest/gtest.h>

#include "updater/manifest.h"
#include "updater/update_server.h"
#include "app/app_context.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

using testing::kNewProgram;
using testing::kOldProgram;
using testing::kPackagePath;
using testing::UpdateServer;

TEST(UpdaterCheck, NewerSameAndOlderReleases) {
  // Order follows semantic versioning. 1.1.0-beta.1 is a prerelease but still beats 1.0.4, while
  // 1.0.4-rc.1 comes before 1.0.4. Build metadata such as +rebuild does not count, so
  // 1.0.4+rebuild is no update.
  const std::pair<const char*, bool> cases[] = {
      {"1.0.5", true}, {"1.1.0-beta.1", true}, {"1.0.4", false}, {"1.0.4+rebuild", false},
      {"1.0.3", false}, {"1.0.4-rc.1", false}, {"0.9.9", false},
  };
  for (const auto& [version, newer] : cases) {
    // A fresh server for each row keeps its manifest the only answer queued.
    UpdateServer server;
    server.publish(version, "notes of " + std::string(version));
    // The result has two layers: the outer one holds an error if the check failed, the inner one
    // is empty when there is nothing newer. An older release is therefore a success without a
    // value.
    const auto found = server.updater()->check();
    ASSERT_TRUE(found) << version << ": " << found.error();
    ASSERT_EQ(found->has_value(), newer) << version;
    if (newer) {
      EXPECT_EQ((*found)->version, version);
      EXPECT_EQ((*found)->current_version, "1.0.4");
      EXPECT_EQ((*found)->notes, "notes of " + std::string(version));
      EXPECT_EQ((*found)->download_url, server.http.url(kPackagePath));
    }
  }
}

TEST(UpdaterCheck, AsksForJsonOverTheConfiguredEndpoint) {
  UpdateServer server;
  server.publish("1.0.5");
  ASSERT_TRUE(server.updater()->check());
  const auto requests = server.http.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, testing::kManifestPath);
  EXPECT_EQ(*requests[0].header("Accept"), "application/json");
  EXPECT_EQ(*requests[0].header("User-Agent"), "quillora-updater/1.0.4");
}

TEST(UpdaterCheck, Failures) {
  UpdateServer server;
  // Nothing is queued yet, so the server answers 404.
  EXPECT_EQ(server.updater()->check().error(),
            "the release manifest request failed with status: 404 Not Found");

  // Both answers are queued up front, and the two checks below take them in this order. Swapping
  // either pair would swap the errors.
  server.answer_manifest(testing::body_reply("<html>"));
  server.answer_manifest(testing::body_reply(
      R"({"version": "1.0.5", "platforms": {"other-os": {"url": "https://x", "signature": "s"}}})"));
  EXPECT_EQ(server.updater()->check().error(), "the release manifest is not a JSON object");
  EXPECT_EQ(server.updater()->check().error(),
            "the release 1.0.5 has no package for " + std::string(current_platform()));

  UpdateServer oversized;
  // One byte over the limit is enough. The error must be about size, although a body of spaces is
  // no JSON either.
  oversized.answer_manifest(testing::body_reply(std::string(net::kDefaultBodyLimit + 1, ' ')));
  EXPECT_EQ(oversized.updater()->check().error(), "response body too large");

  // No request leaves without https unless the test switch allows 127.0.0.1.
  auto options = server.options();
  options.allow_loopback_http = false;
  // Earlier checks used this server too, so the count is compared with its value from before and
  // not with zero.
  const auto requests_before = server.http.requests().size();
  EXPECT_EQ(Updater::create(server.config(), options)->check().error(),
            "the update address must use https: " + server.http.url(testing::kManifestPath));
  EXPECT_EQ(server.http.requests().size(), requests_before);
}

TEST(UpdaterCreate, RefusesAnUnusableConfiguration) {
  UpdateServer server;
  auto config = server.config();
  // Each step spoils one input and takes the others fresh from the server, so the error can only
  // come from that input.
  config.pubkey = "bm90IGEga2V5";
  EXPECT_EQ(Updater::create(config, server.options()).error(), "the public key is not a minisign public key");
  config = server.config();
  config.endpoints.clear();
  EXPECT_EQ(Updater::create(config, server.options()).error(), "the updater has no endpoint");
  auto options = server.options();
  // A semantic version needs three numbers, and this one has two.
  options.current_version = "1.0";
  EXPECT_EQ(Updater::create(server.config(), options).error(), "the running version \"1.0\" is not a semantic version");
}

TEST(UpdaterConfig, ReadsTheConfigurationObject) {
  const auto config = parse_updater_config(
      Json{{"endpoints", {"https://example.test/updates/latest.json"}}, {"pubkey", "a2V5"}});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->endpoints, std::vector<std::string>{"https://example.test/updates/latest.json"});
  EXPECT_EQ(config->pubkey, "a2V5");
  // A bare string is not accepted in place of the list of endpoints.
  EXPECT_FALSE(parse_updater_config(Json{{"endpoints", "https://x"}, {"pubkey", "k"}}));
  EXPECT_FALSE(parse_updater_config(Json{{"endpoints", Json::array()}}));
}

// Takes the settings the application itself is built with through the same parsing and creation as
// any others. It never calls check, so the real endpoint is not asked for a manifest.
TEST(UpdaterConfig, BuiltInSettingsMakeAnUpdater) {
  const auto settings = build_app_context().services["updater"];
  EXPECT_EQ(settings["pubkey"].get<std::string>().size(), 152u);
  const auto config = parse_updater_config(settings);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_TRUE(config->endpoints[0].starts_with("https://"));
  EXPECT_TRUE(config->endpoints[0].ends_with("/updates/latest.json"));
  const auto updater = Updater::create(*config, default_updater_options("1.0.4"));
  EXPECT_TRUE(updater) << updater.error();
}

class UpdaterInstall : public ::testing::Test {
 protected:
  std::expected<void, std::string> install(const Update& update) {
    return server_.updater()->download_and_install(
        update, [this](std::uint64_t piece, std::optional<std::uint64_t> total) { pieces_.emplace_back(piece, total); },
        [this] { ++finished_; });
  }
  // An empty url stands for the package path on the fixture's own server. Tests that start another
  // server must pass that server's address.
  Update update(std::string signature, std::string url = {}) const {
    return Update{"1.0.5", "1.0.4", std::nullopt, url.empty() ? server_.http.url(kPackagePath) : url,
                  std::move(signature)};
  }
  void expect_untouched() const {
    EXPECT_EQ(server_.program(), kOldProgram);
    EXPECT_EQ(server_.stray_files(), 0u);
  }

  UpdateServer server_;
  // One entry per progress call: the size of that piece, then the total if it is known.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> pieces_;
  int finished_ = 0;
};

TEST_F(UpdaterInstall, InstallsAVerifiedPackageWithAndWithoutLength) {
  for (const bool with_length : {true, false}) {
    for (const auto form : {testing::MinisignKeyPair::Form::Prehashed, testing::MinisignKeyPair::Form::Legacy}) {
      // Each of the four combinations needs its own server: after one install the program is
      // already new, and a later install that did nothing would still pass.
      UpdateServer server;
      server.serve_package(kNewProgram, with_length);
      std::uint64_t received = 0;
      std::vector<std::optional<std::uint64_t>> totals;
      const auto done = server.updater()->download_and_install(
          update(server.keys.sign(kNewProgram, form), server.http.url(kPackagePath)),
          [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
            // The callback gets the size of each piece, not a running sum, so the pieces must add
            // up to the 26 bytes of the new program.
            received += piece;
            totals.push_back(total);
          },
          [] {});
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(server.program(), kNewProgram);
      EXPECT_EQ(server.stray_files(), 0u);
      EXPECT_EQ(received, std::string_view(kNewProgram).size());
      for (const auto& total : totals) {
        // By now received holds the full size, which every call must have reported as the total. A
        // chunked reply has no length, so its total stays empty.
        EXPECT_EQ(total, with_length ? std::optional<std::uint64_t>(received) : std::nullopt);
      }
      const auto request = server.http.requests().back();
      EXPECT_EQ(*request.header("Accept"), "application/octet-stream");
      EXPECT_EQ(*request.header("User-Agent"), "quillora-updater/1.0.4");
    }
  }
}

TEST_F(UpdaterInstall, RefusesFailedDownloadsAndPlainHttp) {
  // The signature is a good one throughout, so none of these refusals can be blamed on it.
  const auto signature = server_.keys.sign(kNewProgram);
  EXPECT_EQ(install(update(signature)).error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(pieces_.empty());
  EXPECT_EQ(finished_, 0);
  expect_untouched();

  testing::FakeReply broken;
  // The body starts with the first three bytes of the real package and then breaks off.
  broken.pieces.emplace_back().text = "new";
  broken.break_mid_body = true;
  server_.http.reply("GET", kPackagePath, broken);
  EXPECT_FALSE(install(update(signature)));
  expect_untouched();

  const auto requests_before = server_.http.requests().size();
  // The name localhost leads to the same port, but the loopback exception does not cover it. The
  // unchanged request count shows that the refusal comes before anything is sent.
  const std::string localhost_url = "http://localhost:" + std::to_string(server_.http.port()) + kPackagePath;
  EXPECT_EQ(install(update(signature, localhost_url)).error(), "the update address must use https: " + localhost_url);
  EXPECT_EQ(server_.http.requests().size(), requests_before);
  expect_untouched();
}

TEST_F(UpdaterInstall, RefusesPackagesTooLargeOrTooSlowForTheirSize) {
  // One byte per piece with a 200 ms delay makes the 26 bytes take about 5.2 s.
  testing::FakeReply trickle;
  for (const char c : std::string_view(kNewProgram)) {
    trickle.pieces.push_back({.text = std::string(1, c), .delay = 200ms});
  }
  const struct {
    const char* name;
    testing::FakeReply package;
    std::string error;
  } rows[] = {
      {"announced larger than the largest package", testing::body_reply(kNewProgram), "response body too large"},
      {"growing past the largest package", testing::FakeReply{.pieces = {{.text = kNewProgram}}},
       "response body too large"},
      // The stall limit alone would wait for this one for ever.
      {"a byte at a time", trickle, "the download took longer than its size allows"},
  };
  for (const auto& row : rows) {
    UpdateServer server;
    server.http.reply("GET", kPackagePath, row.package);
    auto options = server.options();
    // The 26 bytes break a limit of 10 in the first two rows. The slow row gets 1024, so size
    // cannot be what stops it.
    options.max_package_bytes = row.error == "response body too large" ? 10 : 1024;
    // The base time plus a full 1024 bytes at the lowest rate comes to 1.3 s, well short of the
    // 5.2 s the slow row needs.
    options.download_base_time = 300ms;
    options.download_min_bytes_per_second = 1024;
    const auto done = Updater::create(server.config(), options)
                          ->download_and_install(update(server.keys.sign(kNewProgram), server.http.url(kPackagePath)),
                                                 [](std::uint64_t, std::optional<std::uint64_t>) {}, [] {});
    ASSERT_FALSE(done) << row.name;
    EXPECT_EQ(done.error(), row.error) << row.name;
    EXPECT_EQ(server.program(), kOldProgram) << row.name;
    EXPECT_EQ(server.stray_files(), 0u) << row.name;
  }
}

}  // namespace
}  // namespace quillora
