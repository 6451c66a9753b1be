// The updater service: reads the release manifest at the configured endpoint,
// tells whether it announces a newer release, downloads that release's
// package, verifies its minisign signature against the configured public key
// and only then replaces the program's executable with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "net/http.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace quillora {

// The "updater" object of the built-in configuration.
struct UpdaterConfig {
  // Release manifest addresses, tried in order.
  std::vector<std::string> endpoints;
  // Base64 of the minisign public-key file that signs the packages.
  std::string pubkey;
};

std::expected<UpdaterConfig, std::string> parse_updater_config(const Json& settings);

struct UpdaterOptions {
  std::string current_version;
  // The manifest's platform key whose package this program installs.
  std::string platform;
  // The file an install replaces.
  std::filesystem::path executable;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds manifest_timeout{30'000};
  // Longest pause in the package download before it is given up.
  std::chrono::milliseconds download_stall_limit{60'000};
  // Largest package accepted, whatever its Content-Length says.
  std::uint64_t max_package_bytes = 256 * 1024 * 1024;
  // The whole download may take this long plus what its size (its
  // Content-Length, else the largest package) needs at the slowest rate still
  // accepted, so a server trickling bytes cannot hold an install forever.
  std::chrono::milliseconds download_base_time{120'000};
  std::uint64_t download_min_bytes_per_second = 32 * 1024;
  // Tests only: also accept http addresses on 127.0.0.1. Everything else must
  // be https.
  bool allow_loopback_http = false;
};

// The running version, this build's platform and the running executable.
UpdaterOptions default_updater_options(std::string current_version);

// A newer release found by a check, as the install needs it.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::string download_url;
  // Base64 of the package's minisign signature file.
  std::string signature;
};

// Called once per received piece with its length and the Content-Length,
// when the server sent a valid one.
using DownloadPieceCallback = std::function<void(std::uint64_t piece_bytes, std::optional<std::uint64_t> total_bytes)>;

class Updater {
 public:
  // Fails when the configuration has no usable endpoint or key, or the
  // running version is not a semantic version.
  static std::expected<Updater, std::string> create(const UpdaterConfig& config, UpdaterOptions options);

  // An Update when the manifest's version is greater than the running one.
  std::expected<std::optional<Update>, std::string> check() const;

  // Downloads the package, verifies it and replaces the executable. Nothing
  // is written before the signature verifies, and a failure leaves the
  // executable as it was. Nothing is downloaded when the executable's folder
  // cannot be written.
  std::expected<void, std::string> download_and_install(const Update& update, const DownloadPieceCallback& on_piece,
                                                        const std::function<void()>& on_download_finished) const;

 private:
  Updater(net::HttpClient client, std::vector<std::string> endpoints, MinisignPublicKey key, SemVer current,
          UpdaterOptions options);

  std::expected<std::optional<Update>, std::string> check_endpoint(const std::string& endpoint) const;
  std::expected<net::Url, std::string> allowed_url(const std::string& address) const;
  std::vector<net::Header> request_headers(std::string accept) const;

  net::HttpClient client_;
  std::vector<std::string> endpoints_;
  MinisignPublicKey key_;
  SemVer current_;
  UpdaterOptions options_;
};

}  // namespace quillora
