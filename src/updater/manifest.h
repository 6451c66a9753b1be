// The release manifest published at the update endpoint:
//   {"version": "1.0.5", "notes": "...", "pub_date": "2026-01-31T09:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
// "notes" and "pub_date" may be missing or null.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updater/semver.h"

namespace quillora {

struct ReleasePackage {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::map<std::string, ReleasePackage, std::less<>> platforms;
};

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text);

// The manifest's key for the platform this program was built for, such as
// "linux-x86_64".
std::string_view current_platform();

}  // namespace quillora
