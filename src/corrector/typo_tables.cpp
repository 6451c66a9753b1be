/*
 * Looks up single words and adjacent pairs by scanning small constant tables for an exact match of
 * the whole text. A single word goes through the variant spellings first, unless slang is
 * preserved, and then through the typo table. Results are views of constant text, so they stay
 * valid for the whole run.
 */
#include "corrector/typo_tables.h"

#include "corrector/trust.h"
#include "corrector/variants.h"

namespace quillora {
namespace {

struct FrequentTypo {
  std::string_view typed;
  std::string_view fixed;
};

constexpr FrequentTypo kFrequentTypos[] = {
    {"ใร", "ใน"},     {"พิม", "พิมพ์"},   {"ไห้", "ให้"},       {"คยบ", "ครับ"},
    {"ครยบ", "ครับ"},  {"คัรบ", "ครับ"},  {"อยาห", "อยาก"},     {"ก่อย", "ก่อน"},
    {"บ้าย", "บ้าน"},  {"เพือน", "เพื่อน"}, {"สัวสดี", "สวัสดี"}, {"ขอบคุน", "ขอบคุณ"},
};

// Each row changes one word and repeats the other. Mostly the second changes, but the rows with
// "ร้าย" change the first, so a result always carries both words.
constexpr PhrasePair kPhrasePairs[] = {
    {"คน", "ไท", "คน", "ไทย"},
    {"ภาษา", "ไท", "ภาษา", "ไทย"},
    {"ขอ", "โทด", "ขอ", "โทษ"},
    {"วัน", "นี", "วัน", "นี้"},
    {"ตอน", "นี", "ตอน", "นี้"},
    {"พรุ่ง", "นี", "พรุ่ง", "นี้"},
    {"เมื่อ", "วาร", "เมื่อ", "วาน"},
    {"ไม่", "ได", "ไม่", "ได้"},
    {"อยาก", "ได", "อยาก", "ได้"},
    {"ไม่", "รุ้", "ไม่", "รู้"},
    {"ไม่", "เปน", "ไม่", "เป็น"},
    {"ส่ง", "ไฟล", "ส่ง", "ไฟล์"},
    {"เปิด", "ไฟล", "เปิด", "ไฟล์"},
    {"คีย์", "บอด", "คีย์", "บอร์ด"},
    {"กิน", "ข่าว", "กิน", "ข้าว"},
    {"หิว", "ข่าว", "หิว", "ข้าว"},
    {"สั่ง", "ข่าว", "สั่ง", "ข้าว"},
    {"ข้าว", "พัด", "ข้าว", "ผัด"},
    {"ร้าย", "ค้า", "ร้าน", "ค้า"},
    {"ร้าย", "กาแฟ", "ร้าน", "กาแฟ"},
    {"ร้าย", "ข้าว", "ร้าน", "ข้าว"},
    {"ร้าย", "อาหาร", "ร้าน", "อาหาร"},
};

}  // namespace

std::optional<std::string_view> common_typo_fix(std::string_view word, bool preserve_chat_slang) {
  // The flag holds back only the variant spellings: "เช็ค" becomes "เช็ก" when it is off and gets
  // no fix when it is on, while "คยบ" becomes "ครับ" either way.
  if (!preserve_chat_slang) {
    if (const auto standard = standard_spelling(word)) return standard;
  }
  for (const FrequentTypo& typo : kFrequentTypos) {
    if (typo.typed == word) return typo.fixed;
  }
  return std::nullopt;
}

std::optional<std::string_view> common_typo_fix(std::string_view word) {
  return common_typo_fix(word, PRESERVE_CHAT_SLANG.load());
}

std::span<const PhrasePair> phrase_pairs() { return kPhrasePairs; }

std::optional<std::pair<std::string_view, std::string_view>> join_phrase_pairs(
    std::string_view first, std::string_view second) {
  for (const PhrasePair& pair : kPhrasePairs) {
    // Both words must match, since the mistyped one may be a proper word elsewhere: "กิน" with
    // "ข่าว" gives "ข้าว", but "อ่าน" with "ข่าว" is left alone.
    if (pair.first == first && pair.second == second) {
      return std::pair(pair.fixed_first, pair.fixed_second);
    }
  }
  return std::nullopt;
}

}  // namespace quillora
