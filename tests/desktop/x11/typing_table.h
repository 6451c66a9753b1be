// A table of sentences typed with XTest into the test application's text
// view at a chosen pace, for the display test and the benchmark of damage:
// what came back is compared character for character with what the keys
// typed and with what Auto Space makes of it. Any other text is damage.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "desktop/x11/program_on_x11.h"

namespace quillora::testing {

// Keys of the US keyboard pressed in one layout group (0 US, 1 Thai).
struct TypedKeys {
  int group = 0;
  std::string us_keys;
};

struct TypingRow {
  std::string name;
  std::vector<TypedKeys> keys;
  // The text with Auto Space's fix; empty when nothing is to be fixed.
  std::string fixed;
};

// Thai text as the Kedmanee keys that type it in the Thai group.
TypedKeys thai(const std::string& text);

// Thai with typos typed on, Thai typed on the US layout, English typed on
// the Thai layout (words whose first key types a mark), and correct Thai
// and English.
const std::vector<TypingRow>& typing_table();

// What the keys type, without any fix.
std::string typed_text(const TypingRow& row);

struct RowOutcome {
  std::string text;
  std::size_t typed_chars = 0;
  // Characters to insert, delete or change to reach the nearer of the
  // typed and the fixed text.
  std::size_t damaged = 0;
  bool fix_landed = false;
};

// Auto Space on, offline, word prediction on as by default; then a first
// sentence typed, which loads the dictionary.
void prepare_auto_space(ProgramOnX11& program);

// Empties and focuses the view, types the row with `gap` between keys (0: a
// burst with no gap), waits until the program is done and reads the view.
RowOutcome type_row(ProgramOnX11& program, const TypingRow& row, std::chrono::milliseconds gap);

}  // namespace quillora::testing
