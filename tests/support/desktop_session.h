// A whole desktop session for the tests of the real desktop services: a
// virtual X11 display, a private session bus with the accessibility bus on
// demand and toolkit accessibility on, a window manager, and the keyboard
// layouts US and Thai (groups 0 and 1).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/child_process.h"
#include "support/xvfb.h"

namespace quillora::testing {

// Turns toolkit accessibility on or off in the running session, as the
// user's settings would.
void set_toolkit_accessibility(bool enabled);

// Sets the session's keyboard layouts, US and Thai, again; with
// `toggle_key`, Caps Lock switches between them (XKB's ISO_Next_Group), as
// a user sets the desktop up.
void set_session_layouts(bool toggle_key = false);

class DesktopSessionEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // For a process that ends at once (std::_Exit) while threads of its own
  // still use the session: the session's files go now, and its programs
  // end with the process.
  void abandon();
  // Private to the session, removed with it.
  const std::filesystem::path& runtime_folder() const { return runtime_folder_; }

 private:
  XvfbEnvironment display_;
  std::filesystem::path runtime_folder_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> window_manager_;
};

}  // namespace quillora::testing
