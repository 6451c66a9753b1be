// What the language models are told: the system texts, the worked examples
// sent before each request, and the shape of the request turns. The texts
// are fixed; models are sensitive to every byte of them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// One worked example: a user turn and the answer turn that follows it.
struct ExamplePair {
  std::string_view user;
  std::string_view answer;
};

// A system text with the example turns sent, in order, before the request.
struct PromptSet {
  std::string_view system;
  std::span<const ExamplePair> examples;
};

// Whole-text fix; `keep_slang` keeps chat language and slang as typed.
PromptSet fix_prompt_set(bool keep_slang);
// Fix of one word kept for the AI.
PromptSet single_word_prompt_set();
// Numbered choice for the local model: with `keep_original` the typed word is
// offered as option 1, otherwise the last option says none is right.
PromptSet ollama_choice_prompt_set(bool keep_original);
// Choice for Gemini, which answers with the word itself.
PromptSet gemini_choice_prompt_set(bool keep_slang);

// The text a Gemini key is tried with (a greeting with a typo in it).
inline constexpr std::string_view kKeyTestSample = "สวัสดีคยบ";

// The numbered options of a local-model choice: with `keep_original` the
// typed word marked as the original, then the candidates; otherwise the
// candidates, then an option saying none of them is right.
std::vector<std::string> ollama_choice_options(std::string_view word, std::span<const std::string> candidates,
                                               bool keep_original);
// The context (trailing white space removed), the word in brackets, then one
// line per option: "1) ...", "2) ...".
std::string ollama_choice_user_text(std::string_view context, std::string_view word,
                                    std::span<const std::string> options);
// The context (trailing white space removed), the word in brackets, and when
// there are candidates a line listing them.
std::string gemini_choice_user_text(std::string_view context, std::string_view word,
                                    std::span<const std::string> candidates);

}  // namespace quillora
