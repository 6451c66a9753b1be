/*
 * Maps variant spellings to their standard form by scanning a constant table, and tells whether a
 * word is a known variant. The second answer also covers a short list without standard forms,
 * whose words can be recognised here but not replaced.
 */
#include "corrector/variants.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillora {
namespace {

// Several variants may share a standard form, but no standard form is itself listed as a variant,
// so one lookup gives the final spelling. The size must match the rows: too high a number would
// add empty pairs that an empty word matches.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kStandardSpellings{{
    {"แอพ", "แอป"},
    {"แอพพลิเคชั่น", "แอปพลิเคชัน"},
    {"โพส", "โพสต์"},
    {"โพสท์", "โพสต์"},
    {"บัค", "บั๊ก"},
    {"เดว", "เดี๋ยว"},
    {"ไลค์", "ไลก์"},
    {"เช็ค", "เช็ก"},
    {"ลิงค์", "ลิงก์"},
    {"ลิ้งค์", "ลิงก์"},
    {"ยูทูป", "ยูทูบ"},
    {"โอเคร", "โอเค"},
    {"อีเมล์", "อีเมล"},
    {"รีเซ็ต", "รีเซต"},
    {"โปรเจค", "โปรเจกต์"},
    {"อัพเดต", "อัปเดต"},
    {"อัพเดท", "อัปเดต"},
    {"อัปเดท", "อัปเดต"},
    {"อัพโหลด", "อัปโหลด"},
    {"ดาวโหลด", "ดาวน์โหลด"},
    {"คอมเม้น", "คอมเมนต์"},
    {"คอมเม้นท์", "คอมเมนต์"},
    {"เฟสบุ๊ค", "เฟซบุ๊ก"},
    {"ล็อคอิน", "ล็อกอิน"},
    {"เว็บไซท์", "เว็บไซต์"},
    {"แอคเคาท์", "แอ็กเคานต์"},
    {"แอคเคาต์", "แอ็กเคานต์"},
    {"เวอร์ชั่น", "เวอร์ชัน"},
    {"โปรเจ็กต์", "โปรเจกต์"},
}};

constexpr std::array<std::string_view, 6> kExtraChatSlang{
    "เม้น", "เม้นท์", "ก็อป", "ก๊อป", "ก็อปปี้", "ก๊อปปี้",
};

}  // namespace

std::optional<std::string_view> standard_spelling(std::string_view word) {
  for (const auto& [variant, standard] : kStandardSpellings) {
    if (variant == word) return standard;
  }
  return std::nullopt;
}

bool is_variant_spelling(std::string_view word) {
  return standard_spelling(word).has_value() ||
         std::ranges::find(kExtraChatSlang, word) != kExtraChatSlang.end();
}

}  // namespace quillora
