// The "updater" entry of the built-in configuration: where the release
// manifest is published and the public key that signs every package.
#pragma once

#include "base/json.h"

namespace quillora {

// {"endpoints": [manifest address], "pubkey": base64 of the minisign public-key file}
Json builtin_updater_settings();

}  // namespace quillora
