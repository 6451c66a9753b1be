/*
 * Finds a key in one constant table by any of its three columns, scanning from the top and
 * returning the first match. The pointers handed out point into that table, so they stay valid for
 * the whole run and nobody frees them.
 */
#include "desktop/key_places.h"

#include <array>

namespace quillora {
namespace {

// The size is written by hand, so a new row needs it raised. A size larger than the number of rows
// would leave default entries at the end, and an empty code would then find one of them.
constexpr std::array<KeyPlace, 60> kKeyPlaces = {{
    {"Digit1", 18, 2},       {"Digit2", 19, 3},        {"Digit3", 20, 4},    {"Digit4", 21, 5},
    {"Digit5", 23, 6},       {"Digit6", 22, 7},        {"Digit7", 26, 8},    {"Digit8", 28, 9},
    {"Digit9", 25, 10},      {"Digit0", 29, 11},       {"Minus", 27, 12},    {"Equal", 24, 13},
    {"KeyQ", 12, 16},        {"KeyW", 13, 17},         {"KeyE", 14, 18},     {"KeyR", 15, 19},
    {"KeyT", 17, 20},        {"KeyY", 16, 21},         {"KeyU", 32, 22},     {"KeyI", 34, 23},
    {"KeyO", 31, 24},        {"KeyP", 35, 25},         {"BracketLeft", 33, 26}, {"BracketRight", 30, 27},
    {"KeyA", 0, 30},         {"KeyS", 1, 31},          {"KeyD", 2, 32},      {"KeyF", 3, 33},
    {"KeyG", 5, 34},         {"KeyH", 4, 35},          {"KeyJ", 38, 36},     {"KeyK", 40, 37},
    {"KeyL", 37, 38},        {"Semicolon", 41, 39},    {"Quote", 39, 40},    {"Backquote", 50, 41},
    {"Backslash", 42, 43},   {"KeyZ", 6, 44},          {"KeyX", 7, 45},      {"KeyC", 8, 46},
    {"KeyV", 9, 47},         {"KeyB", 11, 48},         {"KeyN", 45, 49},     {"KeyM", 46, 50},
    {"Comma", 43, 51},       {"Period", 47, 52},       {"Slash", 44, 53},    {"Space", 49, 57},
    {"F1", 122, 59},         {"F2", 120, 60},          {"F3", 99, 61},       {"F4", 118, 62},
    {"F5", 96, 63},          {"F6", 97, 64},           {"F7", 98, 65},       {"F8", 100, 66},
    {"F9", 101, 67},         {"F10", 109, 68},         {"F11", 103, 87},     {"F12", 111, 88},
}};

}  // namespace

const KeyPlace* key_place_of_code(std::string_view code) {
  for (const KeyPlace& place : kKeyPlaces) {
    if (place.code == code) return &place;
  }
  return nullptr;
}

// Key code 0 is a real entry, KeyA, so a missing key shows as null and not as a zero code.
const KeyPlace* key_place_of_key_code(std::uint16_t key_code) {
  for (const KeyPlace& place : kKeyPlaces) {
    if (place.key_code == key_code) return &place;
  }
  return nullptr;
}

// An X11 key code has to be lowered by 8 first: 38 becomes 30 and finds KeyA.
const KeyPlace* key_place_of_input_code(int input_code) {
  for (const KeyPlace& place : kKeyPlaces) {
    if (place.input_code == input_code) return &place;
  }
  return nullptr;
}

}  // namespace quillora
