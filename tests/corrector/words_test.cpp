#include "corrector/words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "corrector/candidates.h"
#include "corrector/english.h"
#include "corrector/layout.h"
#include "corrector/word_lists.h"
#include "support/diag_capture.h"

namespace quillora {

// Readable failures for verdict comparisons.
void PrintTo(const TypedTextVerdict& verdict, std::ostream* out) {
  struct Printer {
    std::ostream* out;
    void operator()(const TypedTextVerdict::Nothing&) const { *out << "Nothing"; }
    void operator()(const TypedTextVerdict::Fixed& v) const {
      *out << "Fixed(\"" << v.text << "\", " << v.engine << ")";
    }
    void operator()(const TypedTextVerdict::Keep& v) const { *out << "Keep(\"" << v.text << "\")"; }
    void list(const char* name, const std::vector<std::string>& texts) const {
      *out << name << "(";
      for (const std::string& text : texts) *out << "\"" << text << "\" ";
      *out << ")";
    }
    void operator()(const TypedTextVerdict::SplitCandidates& v) const { list("SplitCandidates", v.texts); }
    void operator()(const TypedTextVerdict::SegmentCandidates& v) const {
      list("SegmentCandidates", v.texts);
    }
  };
  std::visit(Printer{out}, verdict.value);
}

namespace {

using V = TypedTextVerdict;

std::string no_personal_typos(std::string_view text) { return std::string(text); }

// A stand-in for the personal typo memory: whole words, white space kept.
ApplyPersonalTypos personal_typos(std::map<std::string, std::string, std::less<>> typos) {
  return [typos = std::move(typos)](std::string_view text) {
    std::string out;
    std::string word;
    const auto flush = [&] {
      const auto found = typos.find(word);
      out += found != typos.end() ? found->second : word;
      word.clear();
    };
    for (const char c : text) {
      if (c == ' ') {
        flush();
        out += c;
      } else {
        word += c;
      }
    }
    flush();
    return out;
  };
}

FixedWords fix(std::string_view text) { return fix_words(text, no_personal_typos); }

TEST(FixWords, EmptyAndBlankTexts) {
  EXPECT_EQ(fix(""), (FixedWords{"", false}));
  EXPECT_EQ(fix(" \n\t\r\n  "), (FixedWords{" \n\t\r\n  ", false}));
}

TEST(FixWords, KeepsEveryWhiteSpaceRunInPlace) {
  // Tabs, line breaks, a no-break space and an ideographic space between words
  // that are fixed (and so change length) and words that are not.
  const std::string text = "  coool\t\tgoood\u00A0hello\r\n\r\nwrok\u3000 qzxv \n";
  EXPECT_EQ(fix(text), (FixedWords{"  cool\t\tgood\u00A0hello\r\n\r\nwork\u3000 qzxv \n", false}));
}

TEST(FixWords, AppliesThePersonalTyposFirst) {
  const auto typos = personal_typos({{"teh", "the"}, {"brb", "be right back"}, {"xx", "coool"}});
  EXPECT_EQ(fix_words("teh  brb", typos), (FixedWords{"the  be right back", false}));
  // The remembered replacement goes through the word fixes like typed text.
  EXPECT_EQ(fix_words("xx", typos), (FixedWords{"cool", false}));
}

TEST(FixWords, ConvertsWordsTypedInTheWrongLayout) {
  EXPECT_EQ(fix("l;ylfu hello"), (FixedWords{"สวัสดี hello", true}));
  // Thai to English keeps the case the conversion gives...
  EXPECT_EQ(fix("็ำสสน"), (FixedWords{"Hello", true}));
  EXPECT_EQ(fix("ภถ"), (FixedWords{"45", true}));
  // ...but acronyms take their usual casing.
  EXPECT_EQ(fix("ฤญณ"), (FixedWords{"API", true}));
  EXPECT_EQ(fix("รนห"), (FixedWords{"iOS", true}));
  EXPECT_EQ(fix("ทฟแนห"), (FixedWords{"macOS", true}));
}

TEST(FixWord, EnglishTypoFix) {
  struct Case {
    const char* word;
    const char* fixed;
    const char* why;
  };
  const Case cases[] = {
      {"coool", "cool", "a tripled letter costs 0.35"},
      {"goood", "good", "a tripled letter costs 0.35"},
      {"wrok", "work", "two swapped letters"},
      {"helo", "hello", "0.35 for the missing double beats 0.4 for help"},
      {"loose", "lose", "a valid word, replaced by a common one at 0.35"},
      {"covet", "covet", "a valid word; cover is 0.4 away, over the 0.35 limit for valid words"},
      {"gage", "gage", "a valid word; gate and gave are 0.5 away"},
      {"tast", "fast", "fast and test are both 0.5 away: the byte-wise smaller wins"},
      {"lose", "lose", "a common word"},
      {"teh", "teh", "three letters are never typo-fixed"},
      {"Coool", "Coool", "a capital letter"},
      {"cOOOL", "cOOOL", "capitals"},
      {"coool1", "coool1", "a digit"},
      {"qzxvqzxvqzxvqzx", "qzxvqzxvqzxvqzx", "more than 14 bytes"},
      {"recieve", "recieve", "nothing common close enough"},
  };
  for (const Case& c : cases) {
    std::string out = "before:";
    bool layout_changed = false;
    fix_word(c.word, out, layout_changed);
    EXPECT_EQ(out, std::string("before:") + c.fixed) << c.word << ": " << c.why;
    EXPECT_FALSE(layout_changed) << c.word;
  }
}

// The closest common word as a scan of every common word finds it.
std::string plain_english_typo_fix(const std::string& word) {
  if (word.size() > 14 || COMMON_ENGLISH_WORDS().contains(word)) return word;
  const float limit = is_english_word(word) ? 0.35f
                      : word.size() <= 5    ? 0.55f
                      : word.size() <= 7    ? 0.65f
                                            : 0.75f;
  std::optional<std::string_view> best;
  float best_distance = 0.0f;
  for (const std::string_view candidate : COMMON_ENGLISH_WORDS()) {
    if (candidate.size() + 1 < word.size() || candidate.size() > word.size() + 1) continue;
    const float d = qwerty_distance(word, candidate);
    if (d > limit) continue;
    if (!best || d + 0.0001f < best_distance ||
        (std::abs(d - best_distance) <= 0.0001f && candidate < *best)) {
      best = candidate;
      best_distance = d;
    }
  }
  return std::string(best.value_or(word));
}

TEST(FixWord, EnglishTypoFixFindsWhatAScanOfEveryCommonWordFinds) {
  // Slips of every kind, one and two to a word, on common words.
  const auto slips = [](std::string w) {
    std::vector<std::string> typed;
    const std::size_t mid = w.size() / 2;
    typed.push_back(w.substr(0, mid) + w[mid] + w.substr(mid));          // a doubled letter
    typed.push_back(w.substr(0, mid) + w.substr(mid + 1));              // a dropped letter
    typed.push_back(w.substr(0, mid) + 'k' + w.substr(mid));            // an added letter
    std::string swapped = w;
    std::swap(swapped[0], swapped[1]);
    typed.push_back(swapped);                                           // two swapped
    std::string changed = w;
    changed[mid] = changed[mid] == 'z' ? 'a' : static_cast<char>(changed[mid] + 1);
    typed.push_back(changed);                                           // a changed letter
    typed.push_back(changed.substr(0, 1) + changed);                    // and a doubled one
    typed.push_back(swapped.substr(0, mid) + swapped.substr(mid + 1));  // swapped and dropped
    return typed;
  };
  std::size_t compared = 0;
  std::size_t seen = 0;
  for (const std::string_view common : COMMON_ENGLISH_WORDS()) {
    // Every fifth word keeps the plain scans affordable.
    if (common.size() < 3 || seen++ % 5 != 0) continue;
    for (const std::string& typed : slips(std::string(common))) {
      if (typed.size() < 4 || detect_layout(typed)) continue;
      std::string out;
      bool layout_changed = false;
      fix_word(typed, out, layout_changed);
      ASSERT_EQ(out, plain_english_typo_fix(typed)) << typed;
      ++compared;
    }
  }
  EXPECT_GT(compared, 1500u);
}

TEST(FixWord, NeverClearsTheLayoutFlag) {
  std::string out;
  bool layout_changed = true;
  fix_word("hello", out, layout_changed);
  EXPECT_EQ(out, "hello");
  EXPECT_TRUE(layout_changed);
}

TEST(QwertyDistance, Costs) {
  struct Case {
    const char* word;
    const char* candidate;
    float distance;
  };
  const Case cases[] = {
      {"", "", 0.0f},
      {"cool", "cool", 0.0f},
      {"coool", "cool", 0.35f},   // dropping a doubled letter
      {"col", "cool", 0.35f},     // adding one
      {"cat", "at", 0.85f},
      {"", "aab", 0.85f + 0.35f + 0.85f},
      {"qat", "wat", 0.4f},       // same row, next column
      {"qat", "aat", 0.5f},       // next row, same column
      {"sat", "wat", 0.5f},       // next row, next column
      {"qat", "pat", 0.95f},      // far apart
      {"bat", "bit", 0.5f},       // a vowel for a vowel, far apart
      {"oat", "bat", 0.95f},      // a vowel for a consonant
      {"bat", "bot", 0.5f},
      {"abc", "bac", 0.45f},      // swapped pair
      {"cat", "c1t", 0.95f},      // not a letter
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(qwerty_distance(c.word, c.candidate), c.distance) << c.word << " / " << c.candidate;
  }
  // Non-ASCII text is compared by characters, not bytes.
  EXPECT_FLOAT_EQ(qwerty_distance("ก", "ข"), 0.95f);
}

// --- The Auto Space verdict -----------------------------------------------------

constexpr AiMode kAiLevels[] = {AiMode::OllamaFast, AiMode::OllamaSmart, AiMode::GeminiApi};

TypedTextVerdict verdict(AiMode mode, std::string_view text) {
  return suggest_for_text(mode, text, no_personal_typos);
}

TEST(SuggestForText, OfflineUsesOnlyAChangedText) {
  const AiMode offline = AiMode::OfflineOnly;
  EXPECT_EQ(verdict(offline, "coool"), (V{V::Fixed{"cool", kAutoSpaceEngine}}));
  EXPECT_EQ(verdict(offline, "l;ylfu"), (V{V::Fixed{"สวัสดี", kAutoLayoutEngine}}));
  EXPECT_EQ(verdict(offline, "hello"), V{V::Nothing{}});
  EXPECT_EQ(verdict(offline, "qzxv"), V{V::Nothing{}});
  EXPECT_EQ(verdict(offline, "ครับ"), V{V::Nothing{}});
  EXPECT_EQ(verdict(offline, ""), V{V::Nothing{}});
  const auto typos = personal_typos({{"teh", "the"}});
  EXPECT_EQ(suggest_for_text(offline, "teh", typos), (V{V::Fixed{"the", kAutoSpaceEngine}}));
}

TEST(SuggestForText, AiLevelsSettleLayoutPersonalAndEnglishWords) {
  const auto typos = personal_typos({{"teh", "the"}, {"คยบ", "ครับ"}});
  for (const AiMode mode : kAiLevels) {
    SCOPED_TRACE(ai_mode_name(mode));
    EXPECT_EQ(verdict(mode, "l;ylfu"), (V{V::Fixed{"สวัสดี", kAutoLayoutEngine}}));
    EXPECT_EQ(verdict(mode, "็ำสสน"), (V{V::Fixed{"Hello", kAutoLayoutEngine}}));
    EXPECT_EQ(suggest_for_text(mode, "teh", typos), (V{V::Fixed{"the", kAutoSpaceEngine}}));
    EXPECT_EQ(suggest_for_text(mode, "คยบ", typos), (V{V::Fixed{"ครับ", kAutoSpaceEngine}}));
    // Text with non-Thai characters: fixed when the fix reads as English,
    // left alone when it already does, handed to the AI otherwise.
    EXPECT_EQ(verdict(mode, "coool"), (V{V::Fixed{"cool", kAutoSpaceEngine}}));
    EXPECT_EQ(verdict(mode, "hello"), V{V::Nothing{}});
    EXPECT_EQ(verdict(mode, "https://example.com/x"), V{V::Nothing{}});
    EXPECT_EQ(verdict(mode, "qzxv"), V{V::Keep{"qzxv"}});
    EXPECT_EQ(verdict(mode, "coool qzxv"), V{V::Keep{"cool qzxv"}});
    EXPECT_EQ(verdict(mode, "ไปhello"), V{V::Keep{"ไปhello"}});
  }
}

TEST(SuggestForText, AiLevelsOnAllThaiWords) {
  // Not segmentable, and split candidates exist: they are handed on in their
  // order, not the offline fix.
  const std::vector<std::string> split = split_candidates("ขอบคุน");
  ASSERT_FALSE(split.empty());
  EXPECT_EQ(split.front(), "ขอบคุณ");
  // Only segment candidates (a repair of one stretch gives nothing).
  ASSERT_TRUE(split_candidates("ฤๅฤๅ").empty());
  const std::vector<std::string> segments = segment_candidates("ฤๅฤๅ");
  ASSERT_FALSE(segments.empty());

  for (const AiMode mode : kAiLevels) {
    SCOPED_TRACE(ai_mode_name(mode));
    EXPECT_EQ(verdict(mode, "ครับ"), V{V::Nothing{}});
    EXPECT_EQ(verdict(mode, "ค้าบ"), V{V::Nothing{}});  // a chat spelling, not "ค้าง"
    // Segments as typed, but the offline fix gives the standard spelling.
    EXPECT_EQ(verdict(mode, "เช็ค"), (V{V::Fixed{"เช็ก", kAutoSpaceEngine}}));
    EXPECT_EQ(verdict(mode, "ขอบคุน"), V{V::SplitCandidates{split}});
    EXPECT_EQ(verdict(mode, "ฤๅฤๅ"), V{V::SegmentCandidates{segments}});
  }
  // Offline, the same words give only the offline fix.
  EXPECT_EQ(verdict(AiMode::OfflineOnly, "ขอบคุน"), (V{V::Fixed{"ขอบคุณ", kAutoSpaceEngine}}));
  EXPECT_EQ(verdict(AiMode::OfflineOnly, "ฤๅฤๅ"), V{V::Nothing{}});
  EXPECT_EQ(verdict(AiMode::OfflineOnly, "ค้าบ"), V{V::Nothing{}});
  // Its only repair is no word: kept offline, handed on at the AI levels.
  EXPECT_EQ(verdict(AiMode::OfflineOnly, "ปริญญมตรี"), V{V::Nothing{}});
  const V handed_on = verdict(AiMode::GeminiApi, "ปริญญมตรี");
  EXPECT_FALSE(std::holds_alternative<V::Nothing>(handed_on.value));
  EXPECT_FALSE(std::holds_alternative<V::Fixed>(handed_on.value));
}

TEST(SuggestForText, ThaiWordWithoutCandidates) {
  constexpr std::string_view kWord = "ฅฅฅ";
  ASSERT_TRUE(split_candidates(kWord).empty());
  ASSERT_TRUE(segment_candidates(kWord).empty());
  {
    testing::DiagCapture diag;
    EXPECT_EQ(verdict(AiMode::GeminiApi, kWord), V{V::Keep{std::string(kWord)}});
    EXPECT_EQ(verdict(AiMode::OfflineOnly, kWord), V{V::Nothing{}});
    EXPECT_TRUE(diag.lines().empty());
  }
  for (const AiMode mode : {AiMode::OllamaFast, AiMode::OllamaSmart}) {
    testing::DiagCapture diag;
    EXPECT_EQ(verdict(mode, kWord), V{V::Nothing{}});
    EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] Auto skipped (no candidates): ฅฅฅ\n"});
  }
}

TEST(SuggestForText, LogsOnlyTheBeginningOfALongText) {
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += "ฅ";
  std::string logged;
  for (int i = 0; i < 40; ++i) logged += "ฅ";
  testing::DiagCapture diag;
  EXPECT_EQ(verdict(AiMode::OllamaFast, long_text), V{V::Nothing{}});
  EXPECT_EQ(diag.lines(),
            std::vector<std::string>{"[Quillora] Auto skipped (no candidates): " + logged + "…\n"});
}

}  // namespace
}  // namespace quillora
