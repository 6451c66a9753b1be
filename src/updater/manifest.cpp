/*
 * Turns the text of a release manifest into a checked structure, stopping at the first problem
 * with an error that names the field. Nothing partial is returned: a manifest comes back only when
 * its version, optional texts and platform entries all pass.
 */
#include "updater/manifest.h"

#include "base/json.h"

namespace quillora {
namespace {

// The outer result reports a wrong type, the inner one absence: a missing key and null both give
// an empty value, while a number is an error.
std::expected<std::optional<std::string>, std::string> optional_string(const ParsedJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("the release manifest's \"") + key + "\" is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::string, std::string> required_string(const ParsedJson& object, const char* key, std::string_view where) {
  const auto it = object.find(key);
  // The type is tested before get_ref, which throws on a value that is not a string. An empty text
  // counts as missing.
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::unexpected(std::string(where) + " has no \"" + key + "\" text");
  }
  return it->get<std::string>();
}

}  // namespace

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text) {
  const auto json = parse_json(text);
  if (!json || !json->is_object()) return std::unexpected("the release manifest is not a JSON object");

  ReleaseManifest manifest;
  auto version = required_string(*json, "version", "the release manifest");
  if (!version) return std::unexpected(version.error());
  const auto parsed = parse_semver(*version);
  if (!parsed) return std::unexpected("the release manifest's version \"" + *version + "\" is not a semantic version");
  manifest.version_text = std::move(*version);
  manifest.version = *parsed;

  auto notes = optional_string(*json, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);
  // The date is checked but not kept, so a wrong type here still rejects the manifest.
  if (auto date = optional_string(*json, "pub_date"); !date) return std::unexpected(date.error());

  const auto platforms = json->find("platforms");
  if (platforms == json->end() || !platforms->is_object()) {
    return std::unexpected("the release manifest has no \"platforms\" object");
  }
  // Entries for other platforms are checked as well, so one without a signature rejects the
  // manifest on every machine.
  for (const auto& [name, entry] : platforms->items()) {
    const std::string where = "the release manifest's platform \"" + name + "\"";
    if (!entry.is_object()) return std::unexpected(where + " is not an object");
    auto url = required_string(entry, "url", where);
    if (!url) return std::unexpected(url.error());
    auto signature = required_string(entry, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    manifest.platforms.emplace(name, ReleasePackage{std::move(*url), std::move(*signature)});
  }
  return manifest;
}

// Chosen when compiling; an architecture without a name stops the build.
std::string_view current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform name for this architecture"
#endif
}

}  // namespace quillora
