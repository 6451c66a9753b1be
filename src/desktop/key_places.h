// The keys a global shortcut may use, by their place on the keyboard rather
// than the character the active layout gives them, so a shortcut works the
// same in the Thai layout: each with its W3C UI Events code (as a shortcut
// names it), the program's key code (desktop.h) and the Linux input key
// code (an X11 key code is that plus 8).
#pragma once

#include <cstdint>
#include <string_view>

namespace quillora {

struct KeyPlace {
  std::string_view code;
  std::uint16_t key_code = 0;
  int input_code = 0;
};

// None for a key that no shortcut may use.
const KeyPlace* key_place_of_code(std::string_view code);
const KeyPlace* key_place_of_key_code(std::uint16_t key_code);
const KeyPlace* key_place_of_input_code(int input_code);

}  // namespace quillora
