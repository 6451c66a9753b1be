// An application on the simulated desktop with word prediction on, the
// typing tap's state published and a focused field, for the suggestion pill
// and its producers. Leaves no suggestion, flag or placement behind.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "app/suggest_placement.h"
#include "support/test_app.h"
#include "typing/follow_ups.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"

namespace quillora::testing {

class SuggestionFixture : public ::testing::Test {
 protected:
  SuggestionFixture() {
    t.desktop.set_accessibility_trusted(true);
    t.desktop.open_app();
    t.ghost_text_enabled = true;
    TAP_STATE().store(&state);
  }
  ~SuggestionFixture() override {
    (void)hide_suggestion(t.app, std::numeric_limits<std::uint64_t>::max());
    TAP_STATE().store(nullptr);
    SUGGEST_PLACEMENT().store({});
    FIX_IN_PROGRESS().store(false);
    AUTO_FIX_IN_FLIGHT().store(0);
    LAST_WARM_SECS().store(0);
  }

  // The user typed up to `word` in the field: the word buffer holds it, the
  // field shows it before the caret and EVENT_SEQ counted the key.
  std::uint64_t key(std::string_view word, std::string_view field_before = "") {
    t.desktop.set_field(std::string(field_before) + std::string(word) + "|");
    state.clear_typing_buffers();
    (void)state.append_typed_chars(word, false);
    return EVENT_SEQ().fetch_add(1) + 1;
  }

  std::vector<std::string> shows() const { return payloads("suggest-show"); }
  std::vector<std::string> hides() const { return payloads("suggest-hide"); }
  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const EmittedEvent& e : t.backend.events_named(event)) out.push_back(e.payload_json());
    return out;
  }
  // Elapsed virtual time since the fixture began.
  Duration elapsed() const { return t.clock.now() - start_; }

  TestApp t;
  TapState state{t.app};
  TimePoint start_ = t.clock.now();
};

}  // namespace quillora::testing
