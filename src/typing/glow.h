// The short highlight over text the program has just put into another
// application: the "glow" window is sized and moved over the new text, with
// a margin on every side, and its view is told to play the highlight. Every
// failure ends the glow; where the new text's place on screen is not known
// (the application or the input method does not tell it: a Wayland desktop
// that gives no caret position), the log says so once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace quillora {

class App;

// The margin around the text, in points, sent to the view as "pad".
inline constexpr double kGlowPad = 18.0;
// Time the target application has to draw the new text before it is measured.
inline constexpr std::chrono::milliseconds kGlowDrawDelay{90};
// How long the view's highlight plays; the window is hidden after it.
inline constexpr std::chrono::milliseconds kGlowPlaysFor{1800};

// Grows by one for each glow played; the new value is that glow's seq.
std::atomic<std::uint64_t>& GLOW_SEQ();

// Set once the log has said that a glow was left out for want of a place
// on screen: said once per run, as every later fix there would say it again.
std::atomic<bool>& GLOW_LEFT_OUT_LOGGED();

// Glows over `replaced`, the new text, which ends `after` before the caret.
// Both are counted in UTF-16 units. Returns at once.
void spawn_glow(App& app, std::string_view replaced, std::string_view after);

// Measures the `replaced` units that end `after` units before the caret,
// places the window over them and emits "glow-show" to it. Blocks on the
// other application; run it on the blocking pool.
void glow_task(App& app, std::uint64_t replaced, std::uint64_t after);

}  // namespace quillora
