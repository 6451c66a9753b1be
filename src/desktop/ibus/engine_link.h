// The link between the program's input-method engine and the desktop's
// input-method daemon, in both directions, without the daemon's library in
// sight: what the daemon tells the engine (EngineListener) and what the
// engine asks of the daemon and of the focused application (EngineActions).
// engine_host.h serves it on the daemon's bus; tests serve it with a fake
// application.
//
// Text offsets here are code points, as the daemon counts them (a Thai mark
// is one), except where a client's own units are said to come through.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

namespace quillora::ibus {

// A key as the daemon hands it to the engine.
struct EngineKey {
  // The keysym the application's keyboard layout gives the key.
  std::uint32_t keyval = 0;
  // The hardware key code (evdev's: the X key code less 8).
  std::uint32_t keycode = 0;
  // X modifier masks (Shift 1, Lock 2, Control 4, Mod1 8, Mod4 0x40), and
  // kReleaseMask on a key's release.
  std::uint32_t state = 0;
  bool operator==(const EngineKey&) const = default;
};
inline constexpr std::uint32_t kReleaseMask = 1U << 30;

// What the focused field says it is for; the engine treats password and PIN
// fields as secure (their keys reach no tap).
enum class FieldPurpose { Other, Password, Pin };

inline constexpr std::string_view kXimClient = "xim";
// GNOME Shell's own input context: GNOME's Wayland applications type
// through it (text-input-v3, relayed by mutter).
inline constexpr std::string_view kGnomeShellClient = "gnome-shell";

// The keyboard layout the engine types in: US passes keys through, Thai
// Kedmanee types the Thai character of each key.
enum class EngineMode { Us, Thai };

// What the daemon tells the engine: one call at a time, on the engine
// thread.
class EngineListener {
 public:
  virtual ~EngineListener() = default;
  // A key pressed or let go in the focused application, before the
  // application sees it. True eats it: the application never sees it.
  virtual bool on_key(const EngineKey& key) = 0;
  // An application's field took or lost the keyboard focus. `client` is the
  // daemon's name for the application's connection: kXimClient for one that
  // types through the X input method protocol, empty where the daemon does
  // not tell (it does from the second focus after the engine is created).
  virtual void on_focus_in(std::string_view client) = 0;
  virtual void on_focus_out() = 0;
  // The application dropped what the engine knew of the field (a click, a
  // caret moved by the application itself).
  virtual void on_reset() = 0;
  // The text around the caret the focused application offered, UTF-8 and
  // as long as the application makes it (megabytes, at times), with the
  // cursor and the anchor (the other end of the selection) as the client
  // counts them: code points, but bytes through some desktops. Read during
  // the call only.
  virtual void on_surrounding_text(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor) = 0;
  // The caret's rectangle in screen coordinates; never sent on some
  // desktops.
  virtual void on_cursor_location(ScreenRect rect) = 0;
  virtual void on_purpose(FieldPurpose purpose) = 0;
  // The user clicked an option of the shown candidate list.
  virtual void on_candidate_clicked(std::size_t index) = 0;
  // The daemon started or stopped using this engine: another engine picked
  // by the user or the desktop, or ours again.
  virtual void on_engine_active(bool active) = 0;
  // The user picked one of the engine's two modes in the desktop's
  // input-source menu.
  virtual void on_mode_picked(EngineMode mode) = 0;
};

// What the engine asks of the daemon and the focused application. Engine
// thread only, but for post().
class EngineActions {
 public:
  virtual ~EngineActions() = default;
  // Inserts a text at the caret, over the selection.
  virtual void commit_text(std::u32string_view text) = 0;
  // Deletes n code points starting `offset` from the caret (negative:
  // before it); a client that counts its surrounding text in bytes reads
  // both as bytes. Some applications ignore it.
  virtual void delete_surrounding_text(std::int32_t offset, std::uint32_t n) = 0;
  // Hands a key to the application as if the engine had not been there.
  virtual void forward_key(const EngineKey& key) = 0;
  // Whether the focused application offers its surrounding text now; asked
  // on every use, as applications change their mind.
  virtual bool client_offers_surrounding_text() = 0;
  // Asks the application to send its surrounding text (it also does after
  // each key and each commit on its own).
  virtual void request_surrounding_text() = 0;
  // A list of options beside the caret, drawn by the desktop's panel.
  virtual void show_candidates(const std::vector<std::u32string>& options, std::size_t highlighted) = 0;
  virtual void hide_candidates() = 0;
  // Shows the mode the engine types in where the desktop shows the input
  // source (its indicator), and in its menu.
  virtual void show_mode(EngineMode mode) = 0;
  // Runs `task` on the engine thread after `delay`.
  virtual void run_later(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // From any thread: runs `task` on the engine thread soon. False once the
  // engine stopped; the task is then dropped.
  virtual bool post(std::function<void()> task) = 0;
};

}  // namespace quillora::ibus
