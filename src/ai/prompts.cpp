/*
 * Builds the system texts, example turns and request texts that go to the models. The longer
 * system texts are kept as tables of lines, which join_lines turns into one string, with a few
 * lines swapped for the slang variants; the shorter ones are single constants. The prompt-set
 * functions pair such a text with its examples and return views, so everything behind them is
 * either a constant or a function-local static. The request builders at the end must produce the
 * same layout as the user turns in the choice examples, because those turns show the model what to
 * expect; change both together.
 */
#include "ai/prompts.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"

namespace quillora {
namespace {

// Positions matter here: kFixSlangLines replaces an entry by its index, so adding or removing a
// line above rule 5 means updating that index too.
constexpr std::array<std::string_view, 14> kFixLines = {
    "คุณคือ Quillora ผู้ช่วยแก้คำพิมพ์ผิดทั้งภาษาไทยและภาษาอังกฤษ สำหรับผู้ใช้ที่พิมพ์บนคีย์บอร์ดภาษาอังกฤษล้วน (ผังแป้นพิมพ์ไทยเกษมณี)",
    "ผังแป้นพิมพ์เกษมณี (ซ้ายไปขวา):",
    "- แถว 1: ๅ / - ภ ถ ุ ึ ค ต จ ข ช (Shift: + ๑ ๒ ๓ ๔ ู ฿ ๕ ๖ ๗ ๘ ๙)",
    "- แถว 2: ๆ ไ ำ พ ะ ั ี ร น ย บ ล ฃ (Shift: ๐ \" ฎ ฑ ธ ํ ๊ ณ ฯ ญ ฐ , ฅ)",
    "- แถว 3: ฟ ห ก ด เ ้ ่ า ส ว ง (Shift: ฤ ฆ ฏ โ ฌ ็ ๋ ษ ศ ซ .)",
    "- แถว 4: ผ ป แ อ ิ ื ท ม ใ ฝ (Shift: ( ) ฉ ฮ ฺ ์ ? ฒ ฬ ฦ)",
    "",
    "กฎเหล็ก:",
    "1. ห้ามแปลข้ามภาษาเด็ดขาด — คำหรือประโยคไทยให้คงเป็นไทย คำหรือประโยคอังกฤษให้คงเป็นอังกฤษ",
    "2. แก้คำพิมพ์ผิดทั้งภาษาไทย (ปุ่มข้างเคียง ปุ่ม Shift ที่กดผิด/ลืมกด สระ วรรณยุกต์) และภาษาอังกฤษ (ตัวสะกดและแกรมมาร์พื้นฐานที่ผิดชัด) ตามบริบท",
    "3. ตอบกลับมาเฉพาะข้อความที่แก้แล้วเท่านั้น ห้ามอธิบาย ห้ามใส่เครื่องหมายคำพูด หรือ Markdown",
    "4. คงการเว้นวรรค การขึ้นบรรทัดใหม่ และระดับภาษา (ครับ/ค่ะ/นะ หรือโทนภาษาอังกฤษ) ไว้เหมือนเดิม",
    "5. แก้คำสะกดผิดและคำทับศัพท์ที่เขียนไม่ตรงหลักภาษาไทยให้ถูกต้องตามพจนานุกรมราชบัณฑิตยสถาน (เช่น อัพเดท→อัปเดต แอพ→แอป ลิงค์→ลิงก์ เช็ค→เช็ก ดาวโหลด→ดาวน์โหลด โอเคร→โอเค) โดยคงโทนและความสุภาพเดิมไว้",
    "6. ห้ามตอบคำถาม ห้ามสนทนา ห้ามแต่งข้อความเพิ่ม ห้ามย่อหรือขยายความ และความยาวข้อความต้องใกล้เคียงต้นฉบับ หากข้อความถูกต้องอยู่แล้วให้ตอบข้อความเดิมทุกตัวอักษร",
};

// The slang variants differ from the standard texts only in these lines
// (index counted from 0), so the shared lines cannot drift apart.
struct LineReplacement {
  // Must be smaller than the length of the table it is applied to, since join_lines does not check
  // it.
  std::size_t index;
  std::string_view text;
};

// Index 12 is rule 5. The standard rule brings loanwords to their dictionary spelling; this one
// keeps chat words, slang and swear words as typed. The new text repeats the number "5." so the
// list still counts correctly.
constexpr std::array<LineReplacement, 1> kFixSlangLines = {{
    {12, "5. คงภาษาแชท คำแสลง คำหยาบ และคำกันเองไว้ตามเดิม (เช่น กู มึง วะ ว่ะ เชี่ย 555 มั้ย ป่าว) ห้ามเซ็นเซอร์ ห้ามเปลี่ยนเป็นภาษาทางการ และห้ามปรับให้สุภาพขึ้น"},
}};

// Shared by the standard and slang prompts, so no pair may contradict either version of rule 5.
// The third pair shows English typed with the Thai layout on: น, ะ and ฟ sit on the keys O, T and
// A. The last three pairs have equal sides, to show that correct text comes back unchanged.
constexpr std::array<ExamplePair, 13> kFixPairs = {{
    {"พิมใร input ทุกที",
     "พิมพ์ใน input ทุกที่"},
    {"คนคียนเบอีเดอังกฤษล้วนชอบพิมพ์ผิด",
     "คนคีย์บอร์ดอังกฤษล้วนชอบพิมพ์ผิด"},
    {"ขอ นะฟ",
     "ขอ OTA"},
    {"มึวไปกินข่าวกัยกูมั้ย 555",
     "มึงไปกินข้าวกับกูมั้ย 555"},
    {"pls reveiw this cod before merg",
     "pls review this code before merge"},
    {"เดี๋ยว push cod ขึ้น githbu ก่อยนะ",
     "เดี๋ยว push code ขึ้น github ก่อนนะ"},
    {"อยาหไห้ช่วยแก้คำหน่อย",
     "อยากให้ช่วยแก้คำหน่อย"},
    {"วันนี้ไปกินข่าวกับเพือนๆ ที่สยาม",
     "วันนี้ไปกินข้าวกับเพื่อนๆ ที่สยาม"},
    {"สวัสดีคยบ ผมอยู่บ้าย",
     "สวัสดีครับ ผมอยู่บ้าน"},
    {"อยากมคำว่า Thai",
     "อยากมีคำว่า Thai"},
    {"please review this PR",
     "please review this PR"},
    {"สวัสดีครับ",
     "สวัสดีครับ"},
    {"โอเคเลย",
     "โอเคเลย"},
}};

constexpr std::string_view kSingleWordPrompt =
    "แก้คำพิมพ์ผิดภาษาไทยหรืออังกฤษให้ถูกต้อง ห้ามแปลข้ามภาษา ห้ามอธิบาย ห้ามแต่งข้อความเพิ่ม ตอบเฉพาะคำที่แก้แล้วเท่านั้น หากคำถูกต้องอยู่แล้วให้ตอบคำเดิม";

constexpr std::array<ExamplePair, 4> kSingleWordPairs = {{
    {"สวัสดีคยบ",
     "สวัสดีครับ"},
    {"แอบ้า",
     "แอบช้า"},
    {"ทำมไบงทีก็ไม่เแก้",
     "ทำไมบางทีก็ไม่แก้"},
    {"reveiw",
     "review"},
}};

constexpr std::string_view kChoiceKeepOriginalPrompt =
    "ผู้ใช้พิมพ์ภาษาไทยบนแป้นเกษมณี คำในวงเล็บ [ ] อาจพิมพ์ถูกอยู่แล้ว หรืออาจพิมพ์ผิดเพราะกดปุ่มข้างเคียงหรือลืมวรรณยุกต์ ถ้าคำเดิมเป็นคำที่มีความหมายและเข้ากับบริบท ให้เลือกข้อ 1 (คำเดิม) ถ้าเป็นคำที่ไม่มีความหมาย ให้เลือกคำที่ผู้ใช้น่าจะตั้งใจพิมพ์ ตอบเป็นตัวเลขข้อเดียว";

// The user turns follow ollama_choice_user_text with the typed word as option 1. The first answer
// keeps that word, the second picks a candidate, so the model sees both outcomes.
constexpr std::array<ExamplePair, 2> kChoiceKeepOriginalPairs = {{
    {"นัดกัน[เมื่อวาน]\n1) เมื่อวาน (คำเดิม)\n2) เมื่อว่าน\n3) เมื่อวาล",
     "1"},
    {"ส่งไฟล์ให้[ไดไหม]\n1) ไดไหม (คำเดิม)\n2) ได้ไหม\n3) ใดไหม",
     "2"},
}};

constexpr std::string_view kChoiceNoneRightPrompt =
    "ผู้ใช้พิมพ์ภาษาไทยบนแป้นเกษมณี คำในวงเล็บ [ ] อาจพิมพ์ผิดเพราะกดปุ่มข้างเคียงหรือลืมวรรณยุกต์ เลือกคำที่ผู้ใช้น่าจะตั้งใจพิมพ์ให้เข้ากับบริบท ตอบเป็นตัวเลขข้อเดียว";

// Here the typed word is only in the brackets and the last number is the "none is right" option,
// as ollama_choice_options lays it out when keep_original is false.
constexpr std::array<ExamplePair, 2> kChoiceNoneRightPairs = {{
    {"ขอบคุณ[มาห]\n1) มาก\n2) มาด\n3) (ไม่มีข้อไหนถูก)",
     "1"},
    {"วันนี้ไป[กินข่าว]\n1) กินข้าว\n2) กินขาว\n3) (ไม่มีข้อไหนถูก)",
     "1"},
}};

constexpr std::array<std::string_view, 6> kGeminiChoiceLines = {
    "ผู้ใช้พิมพ์ภาษาไทยบนแป้นเกษมณี คำในวงเล็บ [ ] อาจพิมพ์ผิดเพราะกดปุ่มข้างเคียง พิมพ์ตก หรือลืมวรรณยุกต์ โดยระบบแนบ 'ตัวเลือกใกล้เคียง' มาให้ดูเป็นแนวทาง",
    "กฎ:",
    "1. ถ้าคำใน [ ] ถูกต้องตามหลักภาษาอยู่แล้ว เป็นชื่อเฉพาะ หรือไม่มีบริบทและไม่มั่นใจว่าผิด ให้ตอบคำเดิมใน [ ]",
    "2. ถ้ามีคำใน 'ตัวเลือกใกล้เคียง' ที่ตรงกับความหมายและบริบท ให้ตอบคำนั้น",
    "3. ถ้าไม่มีคำที่ใช่ในตัวเลือก ให้แก้คำใน [ ] เป็นคำที่สะกดถูกต้องตามผังแป้นเกษมณีและบริบทได้เลย",
    "4. ตอบเฉพาะคำใน [ ] เท่านั้น ห้ามใส่ [ ] ห้ามทวนบริบท ห้ามอธิบาย ห้ามแต่งข้อความเพิ่ม",
};

// Indexes 2 and 4 are rules 1 and 3. Rule 1 gains deliberate slang as a reason to keep the word,
// and rule 3 asks for a correct word instead of a correctly spelled one.
constexpr std::array<LineReplacement, 2> kGeminiChoiceSlangLines = {{
    {2, "1. ถ้าคำใน [ ] ถูกต้องอยู่แล้ว เป็นชื่อเฉพาะ คำสแลง/ภาษาแชทที่ตั้งใจพิมพ์ หรือไม่มีบริบทและไม่มั่นใจว่าผิด ให้ตอบคำเดิมใน [ ]"},
    {4, "3. ถ้าไม่มีคำที่ใช่ในตัวเลือก ให้แก้คำใน [ ] เป็นคำที่ถูกต้องตามผังแป้นเกษมณีและบริบทได้เลย"},
}};

// In the second and third pairs the answer is not among the listed candidates, which demonstrates
// rule 3: the model may write a word of its own. The last two return the typed word despite having
// candidates, the final one without any context.
constexpr std::array<ExamplePair, 5> kGeminiChoicePairs = {{
    {"ขอบคุณ[มาห]\nตัวเลือกใกล้เคียง: มาก, มาด",
     "มาก"},
    {"ดี[ขึ้นแบ้]\nตัวเลือกใกล้เคียง: ขึ้นและ, ขึ้นแม่",
     "ขึ้นแล้ว"},
    {"ก็[โอคละมั้ง]\nตัวเลือกใกล้เคียง: โอละมั่ง",
     "โอเคละมั้ง"},
    {"นัดกัน[เมื่อวาน]\nตัวเลือกใกล้เคียง: เมื่อว่าน, เมื่อวาล",
     "เมื่อวาน"},
    {"[เย้ดู]\nตัวเลือกใกล้เคียง: เยดู, เบ้ดู, เต้ดู",
     "เย้ดู"},
}};

// The table is taken by value, so the replacements change a copy and the constant stays as it is
// for the standard text.
template <std::size_t N>
std::string join_lines(std::array<std::string_view, N> lines, std::span<const LineReplacement> replacements = {}) {
  for (const LineReplacement& r : replacements) lines[r.index] = r.text;
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    // Newlines go between lines only; the finished text has none at its end.
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

PromptSet fix_prompt_set(bool keep_slang) {
  // Both variants are built on the first call, whichever is asked for, and live until the program
  // ends. The returned PromptSet only views them, so a plain local string here would leave it
  // dangling.
  static const std::string standard = join_lines(kFixLines);
  static const std::string slang = join_lines(kFixLines, kFixSlangLines);
  return {keep_slang ? slang : standard, kFixPairs};
}

PromptSet single_word_prompt_set() { return {kSingleWordPrompt, kSingleWordPairs}; }

PromptSet ollama_choice_prompt_set(bool keep_original) {
  if (keep_original) return {kChoiceKeepOriginalPrompt, kChoiceKeepOriginalPairs};
  return {kChoiceNoneRightPrompt, kChoiceNoneRightPairs};
}

PromptSet gemini_choice_prompt_set(bool keep_slang) {
  static const std::string standard = join_lines(kGeminiChoiceLines);
  static const std::string slang = join_lines(kGeminiChoiceLines, kGeminiChoiceSlangLines);
  return {keep_slang ? slang : standard, kGeminiChoicePairs};
}

// Whoever reads the model's number back must allow for the shift. With keep_original, option 1 is
// the typed word and option n is candidates[n - 2]. Without it, option n is candidates[n - 1], and
// candidates.size() + 1 means none is right.
std::vector<std::string> ollama_choice_options(std::string_view word, std::span<const std::string> candidates,
                                               bool keep_original) {
  std::vector<std::string> options;
  options.reserve(candidates.size() + 1);
  if (keep_original) options.push_back(std::string(word) + " (คำเดิม)");
  options.insert(options.end(), candidates.begin(), candidates.end());
  if (!keep_original) options.emplace_back("(ไม่มีข้อไหนถูก)");
  return options;
}

std::string ollama_choice_user_text(std::string_view context, std::string_view word,
                                    std::span<const std::string> options) {
  // With the trailing space gone the bracket follows the context directly, as in the examples:
  // "ขอบคุณ " and "มาห" give "ขอบคุณ[มาห]". An empty context gives a text that starts with the
  // bracket.
  std::string text(trim_end(context));
  text += '[';
  text += word;
  text += ']';
  for (std::size_t i = 0; i < options.size(); ++i) {
    text += '\n';
    text += std::to_string(i + 1);
    text += ") ";
    text += options[i];
  }
  return text;
}

std::string gemini_choice_user_text(std::string_view context, std::string_view word,
                                    std::span<const std::string> candidates) {
  std::string text(trim_end(context));
  text += '[';
  text += word;
  text += ']';
  // Without candidates the text ends at the closing bracket, so the model never sees a label with
  // nothing after it.
  if (!candidates.empty()) {
    text += "\nตัวเลือกใกล้เคียง: ";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (i > 0) text += ", ";
      text += candidates[i];
    }
  }
  return text;
}

}  // namespace quillora
