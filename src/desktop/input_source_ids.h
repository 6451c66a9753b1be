// The ids of keyboard input sources: the ones the typing integration looks
// for, and the layout name a Linux user knows them by.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

// The ids the typing integration looks for: US English and Thai Kedmanee.
inline constexpr std::string_view kUsInputSourceId = "com.apple.keylayout.US";
inline constexpr std::string_view kThaiInputSourceId = "com.apple.keylayout.Thai";

// The id of an XKB layout: the two above for "us" and "th" without a variant,
// "x11.keylayout.LAYOUT[.VARIANT]" for every other.
std::string input_source_id(std::string_view layout, std::string_view variant);

// The layout as XKB writes it, for lines a user reads: "us", "th",
// "th(pat)"; any other id as it is.
std::string input_source_layout_name(std::string_view id);

}  // namespace quillora
