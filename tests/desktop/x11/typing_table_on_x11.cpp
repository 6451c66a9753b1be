/*
 * Runs the typing table against the X11 test application. A Typist sends the keys to the "view"
 * widget and reads its text back, so the shared type_row does the scoring. The text counts as
 * settled by polling it together with the fix state held in this process.
 */
#include "desktop/x11/typing_table_on_x11.h"

#include <thread>

#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

class TestAppTypist final : public Typist {
 public:
  explicit TestAppTypist(ProgramOnX11& program) : program_(program) {}

  void start() override {
    program_.set_text("view", "");
    program_.focus("view");
  }
  void use_layout(int group) override { program_.type_thai(group == 1); }
  void type_keys(const std::string& us_keys, milliseconds gap) override { program_.type_keys(us_keys, gap); }
  // Done when no fix is in flight and the text has stood still for a while.
  std::string settled_text() override {
    std::string text = program_.text_of("view");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // Five quiet readings in a row, 100 ms apart, end the wait; a changed text or a running fix
    // starts the count again. After 8 seconds the last reading is returned as it stands.
    for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(100));
      std::string now = program_.text_of("view");
      const bool busy = FIX_IN_PROGRESS().load() || AUTO_FIX_IN_FLIGHT().load() > 0;
      still = now == text && !busy ? still + 1 : 0;
      text = std::move(now);
    }
    return text;
  }

 private:
  ProgramOnX11& program_;
};

}  // namespace

void prepare_auto_space(ProgramOnX11& program) {
  program.use_low_level(true);
  (void)type_row(program, typing_table().front(), milliseconds(150));
}

RowOutcome type_row(ProgramOnX11& program, const TypingRow& row, milliseconds gap) {
  TestAppTypist typist(program);
  return type_row(typist, row, gap);
}

}  // namespace quillora::testing
