/*
 * Turns a pause in typing into one phrase offer, through a chain of tasks: a delay, a read of the
 * text before the caret, the model request, a read of the caret's bounds, then the pill. The key's
 * sequence number and fix generation travel along the chain and are compared with the shared
 * counters before the slow steps, so work overtaken by a new key or fix drops out silently. The
 * model's answer passes through filter_phrase_output before it is offered.
 */
#include "typing/phrase_prediction.h"

#include <algorithm>

#include "ai/http_clients.h"
#include "app/app.h"
#include "base/text.h"
#include "typing/follow_ups.h"
#include "typing/key_synthesis.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"
#include "typing/word_completion.h"

namespace quillora {
namespace {

bool is_thai_block(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
bool is_thai_letter(char32_t c) { return is_thai_block(c) && is_alphabetic(c); }
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_ascii_alphanumeric(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}
bool is_sentence_end(char32_t c) { return c == U'!' || c == U'.' || c == U'?' || c == 0x0E2F; }

// The first piece between line feeds that is not blank, trimmed.
std::u32string_view first_line(std::u32string_view answer) {
  while (!answer.empty()) {
    const std::size_t end = std::min(answer.find(U'\n'), answer.size());
    const std::u32string_view line = trim(answer.substr(0, end));
    if (!line.empty()) return line;
    // The last line has no line feed, so `end` is already the size there; without the clamp, end +
    // 1 would remove more than the view holds.
    answer.remove_prefix(std::min(end + 1, answer.size()));
  }
  return {};
}

// Lengths are in code points, so a Thai mark counts as one character of the limit.
std::u32string cut_phrase(std::u32string_view line) {
  const bool thai = std::ranges::any_of(line, is_thai_letter);
  std::u32string out;
  for (const char32_t c : line) {
    if (out.size() == kPhraseMaxChars) break;
    // Tested before the space is added, so the phrase ends without it. A space after only five
    // characters is kept and the phrase runs on.
    if (c == U' ' && thai && out.size() >= kThaiPhraseMinChars) break;
    out.push_back(c);
    // Punctuation ends the phrase only once it holds a letter or digit: "...ok. yes" passes the
    // leading dots and is cut to "...ok.".
    if (is_sentence_end(c) && std::ranges::any_of(out, is_alphanumeric)) break;
  }
  while (!out.empty() && is_white_space(out.back())) out.pop_back();
  return out;
}

// A Thai prompt wants a Thai continuation; a Latin one takes either.
bool fits_prompt_language(std::u32string_view phrase, std::u32string_view prompt) {
  // Digits, spaces and punctuation at the prompt's end are skipped to find its last letter. A
  // prompt without letters accepts a phrase in any language.
  const auto last_letter = std::find_if(prompt.rbegin(), prompt.rend(), is_alphabetic);
  if (last_letter == prompt.rend() || !is_thai_block(*last_letter)) return true;
  return std::ranges::any_of(phrase, is_thai_letter);
}

// Whether the work of key `seq` may still act.
bool nothing_happened_since(std::uint64_t seq, std::uint64_t generation) {
  return EVENT_SEQ().load() == seq && FIX_GENERATION().load() == generation && !FIX_IN_PROGRESS().load() &&
         AUTO_FIX_IN_FLIGHT().load() == 0;
}

// What the pill draws before a phrase: the word's last character with the
// marks after it.
std::string phrase_typed(std::string_view word) {
  const std::u32string chars = to_code_points(word);
  // Searching from the end skips the marks: in "มาที่" the base is the third of five characters,
  // so "ที่" is returned. A word made only of marks is returned whole.
  const auto base = std::find_if_not(chars.rbegin(), chars.rend(), is_cluster_mark);
  if (base == chars.rend()) return std::string(word);
  return to_utf8(std::u32string_view(chars).substr(static_cast<std::size_t>(chars.rend() - base - 1)));
}

// Carried by value from task to task, so the settings checked for a local server are the very ones
// the request uses. `app` is a reference and must outlive the chain.
struct PhraseRequest {
  App& app;
  std::uint64_t seq;
  std::uint64_t generation;
  OllamaOptions options;
  SettingsSnapshot settings;
  WordSnapshot typed;
};

void show_phrase(PhraseRequest request, std::string phrase, const std::optional<AnchorBounds>& anchor) {
  // Must come before the next statement, which moves the word away.
  std::string typed = phrase_typed(request.typed.word);
  show_suggestion(request.app, SuggestionOffer{.word = std::move(request.typed.word),
                                               .seq = request.seq,
                                               .generation = request.generation,
                                               .is_phrase = true,
                                               .typed = std::move(typed),
                                               .options = {std::move(phrase)},
                                               .anchor = anchor});
}

void offer_phrase(PhraseRequest request, std::string prompt) {
  // Reading the text took time, so the key may be stale by now; this check spares the server a
  // useless request.
  if (trim(prompt).empty() || !nothing_happened_since(request.seq, request.generation)) return;
  const auto answer = ollama_generate_phrase(request.settings, prompt, request.options);
  if (!answer) {
    // The model may not be loaded; a hung server gets this warm-up no more
    // often than the typing tap's keep-warm would send one.
    if (take_warm_up_turn(request.app.clock().wall_ms_since_1970() / 1000)) {
      (void)ollama_warm_up(request.settings, request.options);
    }
    return;
  }
  std::optional<std::string> phrase = filter_phrase_output(*answer, prompt);
  // Keys may have arrived while the model was answering, hence the second check.
  if (!phrase || !nothing_happened_since(request.seq, request.generation)) return;
  App& app = request.app;
  spawn_read_anchor_bounds(app, trailing_mark_units(prompt),
                           [request = std::move(request), phrase = std::move(*phrase)](
                               std::optional<AnchorBounds> anchor) mutable {
                             show_phrase(std::move(request), std::move(phrase), anchor);
                           });
}

void predict_after_pause(App& app, std::uint64_t seq, std::uint64_t generation, OllamaOptions options) {
  if (!nothing_happened_since(seq, generation) || !app.flags().ghost_text_enabled.load()) return;
  // The completions of this very key are on offer already.
  if (const auto offer = snapshot_suggestion_state(); offer && offer->seq == seq && !offer->is_phrase) return;
  SettingsSnapshot settings = app.state().settings();
  // Stands before the text is read, so with offline mode or a remote server nothing is collected
  // at all.
  if (settings.ai_mode == AiMode::OfflineOnly || !is_local_url(settings.ollama_url)) return;
  std::optional<WordSnapshot> typed = current_word_snapshot();
  if (!typed) return;
  PhraseRequest request{app, seq, generation, std::move(options), std::move(settings), std::move(*typed)};
  // When the field gives no text or only blanks, the prompt falls back to the recently typed text
  // plus the current word.
  spawn_read_text_before_caret(app, "Phrase prediction", [request = std::move(request)](std::optional<std::string> text) mutable {
    std::string prompt = text && !trim(*text).empty() ? std::move(*text) : request.typed.recent + request.typed.word;
    offer_phrase(std::move(request), std::move(prompt));
  });
}

}  // namespace

std::optional<std::string> filter_phrase_output(std::string_view answer, std::string_view prompt) {
  const std::u32string answer_chars = to_code_points(answer);
  const std::u32string prompt_chars = to_code_points(prompt);
  // Taken from the raw answer because first_line trims: after the prompt "Good", the answer "
  // morning" keeps its space, while after a Thai character it would lose it.
  const bool leading_space = !answer_chars.empty() && answer_chars.front() == U' ' && !prompt_chars.empty() &&
                             is_ascii_alphanumeric(prompt_chars.back());
  const std::u32string out = cut_phrase(first_line(answer_chars));
  if (out.empty() || std::ranges::any_of(out, is_control_or_format)) return std::nullopt;
  if (!fits_prompt_language(out, prompt_chars)) return std::nullopt;
  // The inner minimum keeps the subtraction from wrapping when the prompt is shorter than the
  // tail; a prompt of 100 characters is searched from index 60.
  const std::u32string_view tail =
      std::u32string_view(prompt_chars).substr(prompt_chars.size() - std::min(prompt_chars.size(), kEchoTailChars));
  // Only a phrase wholly inside the tail is dropped: after "see you soon", "you soon" goes but
  // "soon again" stays.
  if (tail.find(out) != std::u32string_view::npos) return std::nullopt;
  return (leading_space ? " " : "") + to_utf8(out);
}

// Each call starts its own timer and cancels none; a task from an earlier key wakes, finds
// EVENT_SEQ moved on and ends. That is how a burst of keys leads to one request.
void ghost_text_task(App& app, std::uint64_t seq, std::uint64_t generation, OllamaOptions options) {
  app.runtime().spawn_after(kPhrasePause, [&app, seq, generation, options = std::move(options)]() mutable {
    predict_after_pause(app, seq, generation, std::move(options));
  });
}

}  // namespace quillora
