// A fake update server: a release manifest and a signed package on
// 127.0.0.1, with the key pair that signs it and a program file to replace.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/fake_http_server.h"
#include "support/temp_home.h"
#include "updater/minisign_keys.h"
#include "updater/updater.h"

namespace quillora::testing {

inline constexpr const char* kManifestPath = "/updates/latest.json";
inline constexpr const char* kPackagePath = "/packages/quillora-1.0.5";
inline constexpr const char* kOldProgram = "old program";
inline constexpr const char* kNewProgram = "new program, version 1.0.5";

FakeReply body_reply(std::string body, int status = 200);

class UpdateServer {
 public:
  UpdateServer();

  // Manifest answers are played in the order they were queued; the last one
  // answers every further request.
  //
  // Queues a manifest announcing `version` whose package lies at
  // `package_url` (the server's package path by default) with `signature`
  // (of the new program by the server's key by default).
  void publish(const std::string& version, std::optional<std::string> notes = std::nullopt,
               std::optional<std::string> signature = std::nullopt,
               std::optional<std::string> package_url = std::nullopt);
  // Queues another manifest answer.
  void answer_manifest(FakeReply reply);
  // Serves the package with a Content-Length, or chunked without one.
  void serve_package(const std::string& content, bool with_length = true, const std::string& path = kPackagePath);

  UpdaterConfig config() const;
  // Running 1.0.4 from the temporary program file, http on 127.0.0.1 allowed.
  UpdaterOptions options() const;
  std::expected<Updater, std::string> updater() const { return Updater::create(config(), options()); }

  // The program file's content.
  std::string program() const;
  // Files beside the program besides itself.
  std::size_t stray_files() const;

  FakeHttpServer http;
  MinisignKeyPair keys;

 private:
  TempHome home_;
  std::filesystem::path program_;
};

}  // namespace quillora::testing
