// The typo memory as the word fixer's personal-typo step.
#include <gtest/gtest.h>

#include <type_traits>

#include "corrector/words.h"
#include "memory/typo_memory.h"

namespace quillora::testing {
namespace {

// The product passes the process's memory.
static_assert(std::is_convertible_v<decltype(&apply_personal_typos), ApplyPersonalTypos>);

TEST(PersonalTypoStep, RememberedWordsAreReplacedBeforeTheOfflineFixes) {
  TypoMemory memory(std::nullopt);
  {
    auto locked = memory.lock();
    locked.typos()["qzkx"] = {"โอเค", 1};
  }
  const ApplyPersonalTypos step = [&](std::string_view text) { return memory.apply(text); };
  EXPECT_EQ(fix_words("qzkx  ครับ", step).text, "โอเค  ครับ");
  EXPECT_EQ(std::get<TypedTextVerdict::Fixed>(suggest_for_text(AiMode::OllamaFast, "qzkx", step).value),
            (TypedTextVerdict::Fixed{"โอเค", kAutoSpaceEngine}));
}

}  // namespace
}  // namespace quillora::testing
