#include "desktop/x11/typing_table.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "corrector/layout.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

using std::chrono::milliseconds;

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

TypedKeys thai(const std::string& text) { return TypedKeys{1, map_th_to_en(text)}; }

// Every row ends with a Space, so the next one starts a word of its own.
const std::vector<TypingRow>& typing_table() {
  static const std::vector<TypingRow> table = {
      {"thai typo typed on", {thai("สวัสดีคยบ และอีกมากมาย ")}, "สวัสดีครับ และอีกมากมาย "},
      {"thai typo in a run typed on", {thai("ผมชอบภาษาไทยมากคยบ และอีกหลายคำ ")}, "ผมชอบภาษาไทยมากครับ และอีกหลายคำ "},
      {"thai on the us layout", {{0, "l;ylfu "}}, "สวัสดี "},
      {"english on the thai layout, a mark first", {{1, "hello "}}, "hello "},
      {"english on the thai layout after a word", {{1, "just "}}, "just "},
      {"correct thai", {thai("วันนี้อากาศดีมาก ไปเที่ยวกัน ")}, ""},
      {"correct english", {{0, "hello world and more words here "}}, ""},
  };
  return table;
}

std::string typed_text(const TypingRow& row) {
  std::string text;
  for (const TypedKeys& keys : row.keys) text += keys.group == 1 ? map_en_to_th(keys.us_keys) : keys.us_keys;
  return text;
}

void prepare_auto_space(ProgramOnX11& program) {
  program.use_low_level(true);
  (void)type_row(program, typing_table().front(), milliseconds(150));
}

RowOutcome type_row(ProgramOnX11& program, const TypingRow& row, milliseconds gap) {
  program.set_text("view", "");
  program.focus("view");
  for (const TypedKeys& keys : row.keys) {
    program.type_thai(keys.group == 1);
    program.type_keys(keys.us_keys, gap);
  }
  // Done when no fix is in flight and the text has stood still for a while.
  std::string text = program.text_of("view");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(100));
    std::string now = program.text_of("view");
    const bool busy = FIX_IN_PROGRESS().load() || AUTO_FIX_IN_FLIGHT().load() > 0;
    still = now == text && !busy ? still + 1 : 0;
    text = std::move(now);
  }
  const std::u32string got = to_code_points(text);
  const std::u32string typed = to_code_points(typed_text(row));
  std::size_t damaged = edit_distance(got, typed);
  if (!row.fixed.empty()) damaged = std::min(damaged, edit_distance(got, to_code_points(row.fixed)));
  return RowOutcome{.text = text,
                    .typed_chars = typed.size(),
                    .damaged = damaged,
                    .fix_landed = !row.fixed.empty() && text == row.fixed};
}

}  // namespace quillora::testing
