// A table of sentences typed at a chosen pace into an application's text (the
// test application's on X11, gedit's on GNOME), for the display tests and the
// benchmark of damage: what came back is compared character for character
// with what the keys typed and with what Auto Space makes of it. Any other
// text is damage.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillora::testing {

// Keys pressed in the layout the program left after the keys before them:
// a word typed right after a layout fix, in the layout the fix switched to.
inline constexpr int kGroupAfterFix = -1;

// Keys of the US keyboard pressed in one layout group (0 US, 1 Thai, or
// kGroupAfterFix).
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
// the Thai layout (words whose first key types a mark), each of those two
// followed at once by Thai and by English words, and correct Thai and
// English.
const std::vector<TypingRow>& typing_table();

// What the keys type, without any fix (keys after a fix in the group
// before them).
std::string typed_text(const TypingRow& row);

struct RowOutcome {
  std::string text;
  std::size_t typed_chars = 0;
  // Characters to insert, delete or change to reach, word by word, the
  // nearest of what the word's keys type in either layout and its fix
  // (the nearer of the typed and the fixed text where the words do not
  // line up).
  std::size_t damaged = 0;
  // Words of Thai and Latin letters both: keys read in two layouts.
  std::size_t mixed_words = 0;
  // Words, not mixed, that are neither what their keys type in a layout
  // nor their fix: a fix that made another word.
  std::size_t wrong_words = 0;
  bool fix_landed = false;
};

// Where the rows are typed: an application's text that the keys reach.
class Typist {
 public:
  virtual ~Typist() = default;
  // Empties the text and gives it the keyboard focus.
  virtual void start() = 0;
  // The layout the next keys type in: 0 US, 1 Thai.
  virtual void use_layout(int group) = 0;
  // Presses the US keyboard's keys, `gap` between keys (0: a burst).
  virtual void type_keys(const std::string& us_keys, std::chrono::milliseconds gap) = 0;
  // The text, once it has stood still with no fix on its way.
  virtual std::string settled_text() = 0;
};

// Types the row and reads what came back.
RowOutcome type_row(Typist& typist, const TypingRow& row, std::chrono::milliseconds gap);

}  // namespace quillora::testing
