#include "typing/suggestion_accept.h"

#include <limits>
#include <utility>

#include "app/app.h"
#include "base/diag.h"
#include "base/text.h"
#include "typing/accessibility.h"
#include "typing/follow_up_work.h"
#include "typing/glow.h"
#include "typing/key_synthesis.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

// Each character with the marks after it; a mark at the very start begins
// the first cluster.
std::vector<std::string> clusters_of(std::string_view text) {
  std::vector<std::string> clusters;
  for (const char32_t c : to_code_points(text)) {
    if (!is_cluster_mark(c) || clusters.empty()) clusters.emplace_back();
    clusters.back() += to_utf8(c);
  }
  return clusters;
}

// Whether the text before the caret comes to end with `typed`, followed
// only by the keys the user typed on since (the word buffer). A text that
// cannot be read does not: where the program accepts, the text can be read
// unless the focus, and the keys, went elsewhere.
bool shows_typed_text(App& app, std::string_view typed) {
  const auto deadline = app.clock().now() + kAcceptLandLimit;
  for (;;) {
    TapState* state = TAP_STATE().load(std::memory_order_acquire);
    const std::string typed_on = state != nullptr ? state->copy_word_buffer() : "";
    const std::optional<std::string> text = read_recent_context_job(app.desktop());
    if (text && text->ends_with(std::string(typed) + typed_on)) return true;
    if (app.clock().now() >= deadline) return false;
    app.clock().sleep_for(kAcceptLandStep);
  }
}

}  // namespace

std::vector<std::string> accept_chunks(std::string_view text) {
  std::vector<std::string> chunks;
  std::string chunk;
  std::size_t chunk_units = 0;
  for (const std::string& cluster : clusters_of(text)) {
    const std::size_t units = utf16_length(cluster);
    if (!chunk.empty() && chunk_units + units > kAcceptChunkUnits) {
      chunks.push_back(std::exchange(chunk, {}));
      chunk_units = 0;
    }
    chunk += cluster;
    chunk_units += units;
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  return chunks;
}

void ghost_insert_thread(App& app, FollowUpWork& work, std::string_view text) {
  const std::optional<ShownSuggestion> shown = work.hide_suggestion(app, std::numeric_limits<std::uint64_t>::max());
  std::optional<std::string> failure;
  for (const std::string& chunk : accept_chunks(text)) {
    if (KeyResult typed = type_unicode_text(app.desktop(), chunk); !typed) {
      failure = typed.error();
      break;
    }
  }
  // The last piece's events pass the tap before it watches keys again.
  app.clock().sleep_for(kSynthesisedKeysSettle);
  FIX_IN_PROGRESS().store(false, std::memory_order_release);

  if (failure) {
    log_line("Ghost text insert failed: " + *failure);
    return;
  }
  const bool word = shown && shown->typed;
  // The glow covers the whole word, the tail that was already typed too.
  std::string completed = word ? *shown->typed + std::string(text) : std::string(text);
  if (!shows_typed_text(app, completed)) {
    log_line("Ghost text insert did not reach the application's text: " + completed);
    return;
  }
  spawn_glow(app, completed, "");
  if (word) work.record_typed_word(std::move(completed));
}

}  // namespace quillora
