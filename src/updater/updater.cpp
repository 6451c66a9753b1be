/*
 * Finds, downloads, verifies and installs a newer release. Updater::create turns the configuration
 * into a parsed key and version, so later calls need not check those again. check() asks the
 * endpoints for a manifest and returns an Update, which the caller hands to download_and_install.
 * That method runs its cheap checks first, collects the package in memory, and replaces the
 * executable only after the signature and the signed version name both match. Manifest and package
 * addresses pass through the same allowed_url rule.
 */
#include "updater/updater.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "base/text.h"
#include "updater/install.h"
#include "updater/manifest.h"

namespace quillora {
namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

// Checks only the shape of the settings. An empty endpoint list or an undecodable key passes here
// and is refused by Updater::create.
std::expected<UpdaterConfig, std::string> parse_updater_config(const Json& settings) {
  if (!settings.is_object()) return std::unexpected("the updater settings are not an object");
  UpdaterConfig config;
  const auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array()) {
    return std::unexpected("the updater settings have no endpoint list");
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return std::unexpected("an updater endpoint is not a text");
    config.endpoints.push_back(endpoint.get<std::string>());
  }
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return std::unexpected("the updater settings have no pubkey");
  config.pubkey = pubkey->get<std::string>();
  return config;
}

UpdaterOptions default_updater_options(std::string current_version) {
  UpdaterOptions options;
  options.current_version = std::move(current_version);
  options.platform = std::string(current_platform());
  std::error_code ignored;
  // On failure the error code is dropped and the path stays empty, which Updater::create reports
  // as a missing executable.
  options.executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return options;
}

Updater::Updater(net::HttpClient client, std::vector<std::string> endpoints, MinisignPublicKey key, SemVer current,
                 UpdaterOptions options)
    : client_(std::move(client)),
      endpoints_(std::move(endpoints)),
      key_(key),
      current_(std::move(current)),
      options_(std::move(options)) {}

// Everything that can fail happens here, before the private constructor runs, so an existing
// Updater holds a decoded key, a parsed version and at least one endpoint.
std::expected<Updater, std::string> Updater::create(const UpdaterConfig& config, UpdaterOptions options) {
  if (config.endpoints.empty()) return std::unexpected("the updater has no endpoint");
  const auto key = decode_minisign_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = parse_semver(options.current_version);
  if (!current) {
    return std::unexpected("the running version \"" + options.current_version + "\" is not a semantic version");
  }
  if (options.executable.empty()) return std::unexpected("the program's executable file was not found");

  net::ClientProfile profile;
  // Every address must stay https; a redirect could lead elsewhere.
  profile.follow_redirects = false;
  profile.connect_timeout = options.connect_timeout;
  auto client = net::HttpClient::create(profile);
  if (!client) return std::unexpected(client.error());
  return Updater(std::move(*client), config.endpoints, *key, std::move(*current), std::move(options));
}

std::expected<net::Url, std::string> Updater::allowed_url(const std::string& address) const {
  auto url = net::Url::parse(address);
  if (!url) return std::unexpected("the update address is not valid: " + url.error());
  const std::string scheme = url->scheme();
  const bool loopback_test = options_.allow_loopback_http && scheme == "http" && url->host() == "127.0.0.1";
  if (scheme != "https" && !loopback_test) {
    return std::unexpected("the update address must use https: " + url->text_without_credentials());
  }
  return url;
}

std::vector<net::Header> Updater::request_headers(std::string accept) const {
  return {{"Accept", std::move(accept)}, {"User-Agent", "quillora-updater/" + options_.current_version}};
}

// The first endpoint that gives a valid answer ends the loop, and "nothing newer" is such an
// answer. Only a failure moves on to the next endpoint, and when all of them fail the caller sees
// just the last error.
std::expected<std::optional<Update>, std::string> Updater::check() const {
  std::string last_error;
  for (const auto& endpoint : endpoints_) {
    auto result = check_endpoint(endpoint);
    if (result) return result;
    last_error = std::move(result.error());
  }
  return std::unexpected(last_error);
}

std::expected<std::optional<Update>, std::string> Updater::check_endpoint(const std::string& endpoint) const {
  auto url = allowed_url(endpoint);
  if (!url) return std::unexpected(url.error());
  net::Request request;
  request.url = std::move(*url);
  request.headers = request_headers("application/json");
  request.timeout = options_.manifest_timeout;
  const net::Response response = client_.send(request);
  if (!response.status) return std::unexpected(response.description);
  // Redirects are not followed, so a 302 ends here as a failure too.
  if (!is_success(*response.status)) {
    return std::unexpected("the release manifest request failed with status: " + net::status_text(*response.status));
  }
  // A success status alone is not enough: the response as a whole must also be ok before its body
  // is parsed.
  if (!response.ok()) return std::unexpected(response.description);

  auto manifest = parse_release_manifest(response.body);
  if (!manifest) return std::unexpected(manifest.error());
  // An equal or older version is a successful check with no update. This comes before the platform
  // lookup, so a missing package is an error only when the release is newer.
  if (manifest->version <= current_) return std::optional<Update>{};

  const auto package = manifest->platforms.find(options_.platform);
  if (package == manifest->platforms.end()) {
    return std::unexpected("the release " + manifest->version_text + " has no package for " + options_.platform);
  }
  // The address and signature are passed on as the manifest gives them; download_and_install
  // checks both.
  return std::optional<Update>(Update{
      .version = manifest->version_text,
      .current_version = options_.current_version,
      .notes = std::move(manifest->notes),
      .download_url = package->second.url,
      .signature = package->second.signature,
  });
}

std::expected<void, std::string> Updater::download_and_install(const Update& update,
                                                               const DownloadPieceCallback& on_piece,
                                                               const std::function<void()>& on_download_finished) const {
  // Decoded before any request, so a malformed signature costs no download.
  const auto signature = decode_minisign_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  auto url = allowed_url(update.download_url);
  if (!url) return std::unexpected(url.error());
  // A program installed where the user cannot write is said before the download.
  if (auto writable = check_executable_folder_writable(options_.executable); !writable) return writable;

  net::Request request;
  request.url = std::move(*url);
  request.headers = request_headers("application/octet-stream");
  request.body_limit = options_.max_package_bytes;
  net::Stream stream;
  stream.stall_limit = options_.download_stall_limit;
  // The time allowed depends on the Content-Length, so it is worked out from the response head.
  stream.deadline = [this](const net::Response& head) -> std::optional<std::chrono::milliseconds> {
    // Without a Content-Length the maximum stands in for the size and is cut to max_package_bytes;
    // a larger announced size is cut the same way.
    const std::uint64_t size = std::min(head.content_length().value_or(UINT64_MAX), options_.max_package_bytes);
    // A configured rate of 0 would divide by zero below.
    const std::uint64_t rate = std::max<std::uint64_t>(options_.download_min_bytes_per_second, 1);
    // Whole seconds and the remainder are converted separately, which keeps millisecond precision
    // without multiplying the full size by 1000. At 32768 bytes per second, 49152 bytes give 1 *
    // 1000 + 16384 * 1000 / 32768 = 1500 ms, and with the default base time the limit is 121500
    // ms.
    return options_.download_base_time + std::chrono::milliseconds(size / rate * 1000 + size % rate * 1000 / rate);
  };
  // The package stays in memory until it verifies: nothing unverified reaches the disk.
  std::string package;
  stream.on_piece = [&](const net::Response& head, std::string_view piece) {
    package.append(piece);
    // The total is absent when the head has no usable Content-Length, so the callback must cope
    // with an unknown size.
    on_piece(piece.size(), head.content_length());
    return true;
  };
  const net::Response response = client_.send_streamed(request, stream);
  // The status is looked at before the other failures, so a server's refusal is reported by its
  // status even if the transfer also went wrong.
  if (response.status && !is_success(*response.status)) {
    return std::unexpected("`Download request failed with status: " + net::status_text(*response.status) + "`");
  }
  if (response.timed_out()) return std::unexpected(std::string("the download took longer than its size allows"));
  if (!response.ok()) return std::unexpected(response.description);
  // Tells the caller that the transfer is complete; verification and installation are still to
  // come and may fail.
  on_download_finished();

  // The check covers the whole package, so it can only run once the last piece has been appended.
  if (auto verified = verify_minisign(key_, *signature, package); !verified) return verified;
  // The verified trusted comment must name the announced version, so an older
  // signed package cannot pose as a newer release.
  if (signature->trusted_comment != "quillora " + update.version) {
    // For version "1.0.5" the comment must be exactly "quillora 1.0.5". The announced version
    // comes from the manifest while the comment is covered by the signature, so this equality ties
    // the two together. The comment is raw decoded bytes, hence the UTF-8 clean-up before it goes
    // into a message.
    return std::unexpected("the package is signed as \"" + sanitize_utf8(signature->trusted_comment) +
                           "\", not as quillora " + update.version);
  }
  // The last step, because it is the one that changes the installed program; each earlier failure
  // returns before it.
  if (auto installed = replace_executable(options_.executable, package); !installed) {
    return std::unexpected("the new version could not be installed: " + installed.error());
  }
  return {};
}

}  // namespace quillora
