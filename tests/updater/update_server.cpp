/*
 * Backs the updater tests with a loopback HTTP server and an old program file in a temporary home.
 * Manifests and packages become canned replies on fixed paths, while the configuration and options
 * point an updater at that server, its public key and that file. Replies have to be queued before
 * the updater asks for them. Afterwards the tests read the program and its folder back to see what
 * an install changed.
 */
#include "updater/update_server.h"

#include <stdexcept>

#include "base/files.h"
#include "base/json.h"
#include "updater/manifest.h"

namespace quillora::testing {

FakeReply body_reply(std::string body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The path is built from home_, so home_ must stay declared before program_ in the class.
UpdateServer::UpdateServer() : program_(home_.path() / "quillora") {
  if (!write_file_atomically(program_, kOldProgram)) throw std::runtime_error("cannot write the program");
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

void UpdateServer::publish(const std::string& version, std::optional<std::string> notes,
                           std::optional<std::string> signature, std::optional<std::string> package_url) {
  Json manifest = {{"version", version}, {"notes", notes ? Json(*notes) : Json(nullptr)}, {"pub_date", "2026-12-01T00:00:00Z"}};
  // Only the running platform gets an entry, so the manifest fits whichever machine runs the
  // tests.
  manifest["platforms"][std::string(current_platform())] = {
      {"url", package_url.value_or(http.url(kPackagePath))},
      {"signature",
       signature.value_or(keys.sign(kNewProgram, MinisignKeyPair::Form::Prehashed, "quillora " + version))},
  };
  answer_manifest(body_reply(dump_compact(manifest)));
}

void UpdateServer::answer_manifest(FakeReply reply) { http.reply("GET", kManifestPath, std::move(reply)); }

void UpdateServer::serve_package(const std::string& content, bool with_length, const std::string& path) {
  FakeReply reply;
  if (with_length) {
    reply.body = content;
  } else {
    // With an odd size the second piece is the longer one: 27 bytes go out as 13 and 14.
    const std::size_t half = content.size() / 2;
    for (auto piece : {content.substr(0, half), content.substr(half)}) {
      FakePiece chunk;
      chunk.text = std::move(piece);
      reply.pieces.push_back(std::move(chunk));
    }
  }
  http.reply("GET", path, std::move(reply));
}

UpdaterConfig UpdateServer::config() const {
  return UpdaterConfig{.endpoints = {http.url(kManifestPath)}, .pubkey = keys.public_key_base64()};
}

UpdaterOptions UpdateServer::options() const {
  UpdaterOptions options = default_updater_options("1.0.4");
  options.executable = program_;
  options.allow_loopback_http = true;
  return options;
}

// The placeholder makes a vanished program fail a comparison instead of throwing.
std::string UpdateServer::program() const { return read_file(program_).value_or("<missing>"); }

std::size_t UpdateServer::stray_files() const {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(program_.parent_path())) {
    if (entry.path() != program_) ++count;
  }
  return count;
}

}  // namespace quillora::testing
