// Damage to the user's text on the real X11 desktop: the table of sentences
// (tests/desktop/x11/typing_table.h) typed with XTest into the test
// application at several paces with Auto Space on, each sentence read back
// and compared character for character with what the keys typed and with
// its fix. Prints, per pace, the damaged characters per 1,000 typed, the
// words mixed of Thai and Latin letters, the words a fix made into another
// word, and the fixes that landed. Starts a desktop session of its own (Xvfb,
// dbus, at-spi2-core, openbox). Optional arguments: rounds of the table per
// pace (3; any other argument, such as a benchmark runner's flag, gives one),
// and "ibus" to type through the input method in a session with ibus-daemon.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/x11/program_on_x11.h"
#include "desktop/x11/typing_table_on_x11.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  using namespace quillora;
  using namespace quillora::testing;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;  // atoi gives 0 for a flag
  const bool input_method = argc > 2 && std::string_view(argv[2]) == "ibus";
  static auto* runtime = new ThreadRuntime;
  ProgramOnX11Environment& environment = start_program_on_x11({.input_method = input_method}, *runtime);

  ProgramOnX11& program = ProgramOnX11::get();
  prepare_auto_space(program);

  std::printf("%-10s %8s %8s %14s %7s %7s %12s\n", "ms/key", "typed", "damaged", "damaged/1000", "mixed", "wrong",
              "fixes landed");
  for (const int gap : {250, 150, 80, 50, 20, 0}) {
    std::size_t typed = 0;
    std::size_t damaged = 0;
    std::size_t mixed = 0;
    std::size_t wrong = 0;
    int landed = 0;
    int fixable = 0;
    for (int round = 0; round < rounds; ++round) {
      for (const TypingRow& row : typing_table()) {
        const RowOutcome outcome = type_row(program, row, std::chrono::milliseconds(gap));
        typed += outcome.typed_chars;
        damaged += outcome.damaged;
        mixed += outcome.mixed_words;
        wrong += outcome.wrong_words;
        if (!row.fixed.empty()) ++fixable;
        if (outcome.fix_landed) ++landed;
        if (outcome.damaged + outcome.mixed_words + outcome.wrong_words > 0) {
          std::fprintf(stderr, "damaged at %d ms: %s\n", gap, outcome.text.c_str());
        }
      }
    }
    const std::string pace = gap == 0 ? "burst" : std::to_string(gap);
    std::printf("%-10s %8zu %8zu %14.2f %7zu %7zu %7d of %d\n", pace.c_str(), typed, damaged,
                typed == 0 ? 0.0 : 1000.0 * static_cast<double>(damaged) / static_cast<double>(typed), mixed, wrong,
                landed, fixable);
    std::fflush(stdout);
  }
  environment.TearDown();  // ends the process
}
