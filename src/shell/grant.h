// The check a page's call of a built-in shell operation passes before it
// runs, and the security policy each embedded asset is served with.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "shell/app_context.h"
#include "shell/window.h"

namespace quillora {

// True when `text` matches `pattern`, in which '*' stands for any run of
// characters and everything else for itself.
bool matches_pattern(std::string_view pattern, std::string_view text);

// Refuses unless the page is the application's own content, the operation is
// granted, the window's label is granted and, for "opener.open_url", the
// argument `url` lies in the grant's scope. The error is the refusal text.
ShellResult check_grant(const PermissionGrant& grant, std::string_view label, std::string_view page_url,
                        std::string_view operation, const ParsedJson& args);

// The asset's Content-Security-Policy: the configured policy, with a
// script-src of 'self' and the asset's inline-script digests when it has any.
std::string content_security_policy_for(std::string_view policy, const EmbeddedAsset& asset);

}  // namespace quillora
