// The user's text is never damaged: sentences typed with XTest into the test
// application at several paces, Auto Space fixing words meanwhile, come back
// exactly as typed or as fixed, character for character, and a word typed
// right after a layout fix comes out whole in the new layout, never mixed
// and never made into another word. Built also for the
// input method (ON_INPUT_METHOD), where the engine types and replaces, there
// also into a Wayland client (ON_WAYLAND).
#include <gtest/gtest.h>

#include "desktop/x11/program_on_x11.h"
#include "desktop/x11/typing_table_on_x11.h"

namespace quillora::testing {
namespace {

const bool kEnvironments = (add_program_on_x11_environments({.input_method = ON_INPUT_METHOD != 0, .wayland = ON_WAYLAND != 0}), true);

TEST(TypingDamageOnX11, EveryKeyArrivesInOrderAndAFixLandsExactlyOverItsWordOrNotAtAll) {
  ProgramOnX11& program = ProgramOnX11::get();
  prepare_auto_space(program);

  // Milliseconds between keys; 0 is a burst with no gap.
  for (const int gap : {150, 80, 50, 20, 0}) {
    for (const TypingRow& row : typing_table()) {
      SCOPED_TRACE(row.name + " at " + std::to_string(gap) + " ms per key");
      const RowOutcome outcome = type_row(program, row, std::chrono::milliseconds(gap));
      EXPECT_EQ(outcome.damaged, 0u) << outcome.text;
      EXPECT_EQ(outcome.mixed_words, 0u) << outcome.text;
      EXPECT_EQ(outcome.wrong_words, 0u) << outcome.text;
      // Unhurried, the fix always lands; faster it may give way to the keys.
      if (gap == 150) {
        EXPECT_EQ(outcome.text, row.fixed.empty() ? typed_text(row) : row.fixed);
      }
    }
  }
}

}  // namespace
}  // namespace quillora::testing
