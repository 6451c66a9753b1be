/*
 * Lists and edits the words the user has had remembered, each a mistyped word with its fix and a
 * count. An add is checked, applied in memory and then saved, and is undone in memory when the
 * save is refused, so memory and file do not drift apart. The list is sorted afresh for each
 * answer.
 */
#include "app/personal_typo_commands.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "app/commands.h"
#include "base/files.h"
#include "base/text.h"

namespace quillora {
namespace {

constexpr std::string_view kBlankWord = "กรุณากรอกทั้งคำที่พิมพ์ผิดและคำที่ถูกต้อง";
constexpr std::string_view kSameWords = "คำที่ผิดและคำที่ถูกต้องไม่เหมือนกัน";

// Names the limit that the file's reader applies.
std::string too_large_text() {
  // Whole MiB, rounded down: a limit of 1.5 MiB would be shown as 1.
  return "คำที่จำไว้ทั้งหมดจะเกินขนาดไฟล์สูงสุด " + std::to_string(kDataFileMaxBytes / (1024 * 1024)) +
         " MiB ที่โปรแกรมอ่านได้ กรุณาใช้คำที่สั้นลงหรือลบคำที่ไม่ใช้แล้ว";
}

// Takes the lock's holder rather than the memory, so the caller must already hold the lock and no
// other change can slip in before the list is read.
Json respond_personal_typos(TypoMemory::Locked& locked) {
  return personal_typo_list_to_json(list_personal_typos(locked.typos()));
}

CommandResult get_personal_typos(TypoMemory& memory) {
  auto locked = memory.lock();
  return respond_personal_typos(locked);
}

CommandResult add_personal_typo(TypoMemory& memory, const CommandArgs& args) {
  const auto wrong_arg = args.text("wrong");
  if (!wrong_arg) return std::unexpected(wrong_arg.error());
  const auto fixed_arg = args.text("fixed");
  if (!fixed_arg) return std::unexpected(fixed_arg.error());

  // Trimmed before the checks, so a word of blanks counts as empty and "teh " equals "teh". Both
  // are views into the arguments, which must outlive them.
  const std::string_view wrong = trim(*wrong_arg);
  const std::string_view fixed = trim(*fixed_arg);
  if (wrong.empty() || fixed.empty()) return std::unexpected(std::string(kBlankWord));
  if (wrong == fixed) return std::unexpected(std::string(kSameWords));

  // Locked only after the checks, so refused input never waits for the lock.
  auto locked = memory.lock();
  auto& typos = locked.typos();
  const auto found = typos.find(wrong);
  // Adding a word again replaces its fix and keeps what was counted.
  std::optional<PersonalTypoEntry> before;
  // A copy, because insert_or_assign overwrites the entry and undoing needs the old fix and count.
  if (found != typos.end()) before = found->second;
  // A new word starts at 1; one counted 7 times stays at 7 under its new fix.
  const std::uint32_t count = before ? before->count : 1;
  typos.insert_or_assign(std::string(wrong), PersonalTypoEntry{std::string(fixed), count});
  if (!locked.save_personal_typos()) {
    // Never written: the next start would refuse the whole file.
    if (before) {
      typos.insert_or_assign(std::string(wrong), std::move(*before));
    } else {
      // Looked up again, since the earlier search ended at end() for a new word.
      typos.erase(typos.find(wrong));
    }
    return std::unexpected(too_large_text());
  }
  return respond_personal_typos(locked);
}

CommandResult delete_personal_typo(TypoMemory& memory, const CommandArgs& args) {
  // The web UI sends the key from the list, so it is matched untrimmed.
  const auto wrong = args.text("wrong");
  if (!wrong) return std::unexpected(wrong.error());

  auto locked = memory.lock();
  const auto found = locked.typos().find(*wrong);
  // An unknown word is no error: nothing is removed and the current list is answered.
  if (found != locked.typos().end()) locked.typos().erase(found);
  // Smaller than before: always taken.
  (void)locked.save_personal_typos();
  return respond_personal_typos(locked);
}

}  // namespace

std::vector<PersonalTypoListItem> list_personal_typos(const PersonalTypos& typos) {
  std::vector<PersonalTypoListItem> list;
  list.reserve(typos.size());
  for (const auto& [wrong, entry] : typos) list.push_back({wrong, entry.fixed, entry.count});
  std::ranges::sort(list, [](const PersonalTypoListItem& a, const PersonalTypoListItem& b) {
    // The swapped sides put higher counts first while words still ascend: b with 5, a with 5 and c
    // with 9 come out as c, a, b. The words are unique keys, so no two items tie.
    return std::tie(b.count, a.wrong) < std::tie(a.count, b.wrong);
  });
  return list;
}

Json personal_typo_list_to_json(const std::vector<PersonalTypoListItem>& list) {
  Json json = Json::array();
  for (const PersonalTypoListItem& item : list) {
    Json object = Json::object();
    object["wrong"] = item.wrong;
    object["fixed"] = item.fixed;
    object["count"] = item.count;
    json.push_back(std::move(object));
  }
  return json;
}

// Each handler keeps its own copy of the source and calls it when the command runs, not at
// registration.
void register_personal_typo_commands(CommandTable& table, TypoMemorySource memory) {
  table.set("get_personal_typos", [memory](App&, const CommandArgs&) { return get_personal_typos(memory()); });
  table.set("add_personal_typo",
            [memory](App&, const CommandArgs& args) { return add_personal_typo(memory(), args); });
  table.set("delete_personal_typo",
            [memory](App&, const CommandArgs& args) { return delete_personal_typo(memory(), args); });
}

}  // namespace quillora
