/*
 * Pins the mapping from an XKB layout and variant to an input source id, and from that id back to
 * a readable name.
 */
#include "desktop/input_source_ids.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(InputSourceIds, AnXkbLayoutGoesToAnIdAndBackToTheNameAUserKnows) {
  struct Case {
    const char* layout;
    const char* variant;
    const char* id;
    const char* name;
  };
  // A variant joins the id as a last part and comes back in brackets: th with pat gives
  // x11.keylayout.th.pat, read back as th(pat).
  const Case cases[] = {
      {"us", "", "com.apple.keylayout.US", "us"},
      {"th", "", "com.apple.keylayout.Thai", "th"},
      {"th", "pat", "x11.keylayout.th.pat", "th(pat)"},
      {"us", "dvorak", "x11.keylayout.us.dvorak", "us(dvorak)"},
      {"de", "", "x11.keylayout.de", "de"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input_source_id(c.layout, c.variant), c.id);
    EXPECT_EQ(input_source_layout_name(c.id), c.name);
  }
  EXPECT_EQ(input_source_layout_name("com.apple.keylayout.British"), "com.apple.keylayout.British") << "kept as it is";
}

}  // namespace
}  // namespace quillora
