// The remembered-word commands of the main window: get_personal_typos,
// add_personal_typo and delete_personal_typo. Each answers the whole list,
// built under the typo memory's lock together with the change and its save.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "memory/typo_memory.h"

namespace quillora {

class CommandTable;

struct PersonalTypoListItem {
  std::string wrong;
  std::string fixed;
  std::uint32_t count = 0;

  bool operator==(const PersonalTypoListItem&) const = default;
};

// Every entry, the highest count first, then by the typed word in byte order.
std::vector<PersonalTypoListItem> list_personal_typos(const PersonalTypos& typos);
// A compact-ready array of {wrong, fixed, count}.
Json personal_typo_list_to_json(const std::vector<PersonalTypoListItem>& list);

// The memory the commands work on; the product's is TYPO_MEMORY, first used
// by the first command.
using TypoMemorySource = std::function<TypoMemory&()>;

void register_personal_typo_commands(CommandTable& table, TypoMemorySource memory = TYPO_MEMORY);

}  // namespace quillora
