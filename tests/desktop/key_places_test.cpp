/*
 * Checks the table tying a shortcut key's code name to a key code and an input code. The names are
 * built first, then looked up in both directions while two sets collect the codes already met.
 * Last, a few keys are compared with fixed values, and keys outside the table must give null.
 */
#include "desktop/key_places.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/desktop.h"

namespace quillora {
namespace {

TEST(KeyPlaces, EveryShortcutKeyHasOnePlaceAgreeingWithTheNamedKeys) {
  std::vector<std::string> codes;
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Digit") + c);
  for (int n = 1; n <= 12; ++n) codes.push_back("F" + std::to_string(n));
  for (const char* code : {"Minus", "Equal", "BracketLeft", "BracketRight", "Semicolon", "Quote", "Backquote",
                           "Backslash", "Comma", "Period", "Slash", "Space"}) {
    codes.emplace_back(code);
  }
  std::set<std::uint16_t> key_codes;
  std::set<int> input_codes;
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    const KeyPlace* place = key_place_of_code(code);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->code, code);
    // Pointers are compared, so the reverse lookup must return the same entry, not an equal copy.
    EXPECT_EQ(key_place_of_key_code(place->key_code), place);
    EXPECT_TRUE(key_codes.insert(place->key_code).second) << "a key code used twice";
    EXPECT_TRUE(input_codes.insert(place->input_code).second) << "an input code used twice";
  }
  const struct {
    const char* code;
    std::uint16_t key_code;
    int input_code;
  } named[] = {
      {"KeyA", keys::kA, 30},         {"KeyC", keys::kC, 46},         {"KeyV", keys::kV, 47},
      {"Digit1", keys::kDigit1, 2},   {"Digit2", keys::kDigit2, 3},   {"Digit3", keys::kDigit3, 4},
      {"Space", keys::kSpace, 57},
  };
  // The lookups below are dereferenced unchecked: these names are all among the codes above, where
  // a null place ends the test.
  for (const auto& n : named) {
    SCOPED_TRACE(n.code);
    EXPECT_EQ(key_place_of_code(n.code)->key_code, n.key_code);
    EXPECT_EQ(key_place_of_code(n.code)->input_code, n.input_code);
  }
  EXPECT_EQ(key_place_of_code("ArrowLeft"), nullptr);
  EXPECT_EQ(key_place_of_key_code(keys::kTab), nullptr);
}

}  // namespace
}  // namespace quillora
