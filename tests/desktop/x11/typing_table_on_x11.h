// The table of typing_table.h typed with XTest into the test application's
// text view, with the program under test running in this process.
#pragma once

#include <chrono>

#include "desktop/x11/program_on_x11.h"
#include "desktop/x11/typing_table.h"

namespace quillora::testing {

// Auto Space on, offline, word prediction on as by default; then a first
// sentence typed, which loads the dictionary.
void prepare_auto_space(ProgramOnX11& program);

// Empties and focuses the view, types the row with `gap` between keys (0: a
// burst with no gap), waits until the program is done and reads the view.
RowOutcome type_row(ProgramOnX11& program, const TypingRow& row, std::chrono::milliseconds gap);

}  // namespace quillora::testing
