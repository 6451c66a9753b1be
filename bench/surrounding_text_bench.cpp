// The engine's share of each key in a field holding megabytes of text: the
// client sends the whole text around the caret after every key, and the
// engine reads it (its units, a window around the caret) and publishes the
// field.
#include <benchmark/benchmark.h>

#include "base/text.h"
#include "desktop/ibus/typing_engine.h"

namespace quillora::ibus {
namespace {

class QuietClient final : public EngineActions, public PasswordCheck {
 public:
  void commit_text(std::u32string_view) override {}
  void delete_surrounding_text(std::int32_t, std::uint32_t) override {}
  void forward_key(const EngineKey&) override {}
  bool client_offers_surrounding_text() override { return true; }
  void request_surrounding_text() override {}
  void show_candidates(const std::vector<std::u32string>&, std::size_t) override {}
  void hide_candidates() override {}
  void show_mode(EngineMode) override {}
  void run_later(std::chrono::milliseconds, std::function<void()>) override {}
  bool post(std::function<void()> task) override {
    task();
    return true;
  }
  void ask(std::function<void(std::optional<ElementKind>)> answer) override { answer(ElementKind::TextField); }
};

// About 10 MB of mixed Thai and English, the caret at `caret` (a share of
// the text) counted in code points or in bytes.
void BM_TextAroundTheCaret(benchmark::State& state, double caret, bool bytes) {
  std::string text;
  while (text.size() < 10'000'000) text += "ข้อความยาว long text ";
  QuietClient client;
  TypingEngine engine(client, client);
  engine.on_engine_active(true);
  engine.on_focus_in("bench");
  // A caret inside a character as a byte offset: the client counts code
  // points.
  if (!bytes) engine.on_surrounding_text("ดี", 1, 1);
  const std::size_t cut = static_cast<std::size_t>(static_cast<double>(text.size()) * caret);
  const std::string_view before = first_code_points(text, code_point_count(std::string_view(text).substr(0, cut)));
  const auto offset = static_cast<std::uint32_t>(bytes ? before.size() : code_point_count(before));
  for (auto _ : state) {
    engine.on_surrounding_text(text, offset, offset);
    benchmark::DoNotOptimize(engine.focused_field());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_TextAroundTheCaret, code_points_caret_at_end, 1.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextAroundTheCaret, code_points_caret_in_middle, 0.5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextAroundTheCaret, bytes_caret_at_end, 1.0, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora::ibus
