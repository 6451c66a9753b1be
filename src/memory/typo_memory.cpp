#include "memory/typo_memory.h"

#include <unordered_set>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "corrector/char_class.h"
#include "memory/count.h"

namespace quillora {
namespace {

std::optional<PersonalTypoEntry> read_entry(const ParsedJson& value) {
  if (value.is_array()) {
    if (value.size() != 2 || !value[0].is_string()) return std::nullopt;
    const auto count = json_count(value[1]);
    if (!count) return std::nullopt;
    return PersonalTypoEntry{value[0].get<std::string>(), *count};
  }
  if (!value.is_object()) return std::nullopt;
  const auto fixed = value.find("fixed");
  const auto count_value = value.find("count");
  if (fixed == value.end() || count_value == value.end() || !fixed->is_string()) return std::nullopt;
  const auto count = json_count(*count_value);
  if (!count) return std::nullopt;
  return PersonalTypoEntry{fixed->get<std::string>(), *count};
}

PersonalTypos read_file_typos(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  const auto text = read_data_file(*path);
  if (!text) return {};
  auto read = read_personal_typos(*text);
  if (read.problem) {
    // The next save writes only what was read, so the file is kept first.
    reject_data_file(*path, path->string() + " is partly invalid (" + *read.problem + "); " +
                                std::to_string(read.typos.size()) + " entries are kept");
  }
  return std::move(read.typos);
}

}  // namespace

std::string personal_typos_json(const PersonalTypos& typos) {
  // Written entry by entry: building one object of every entry first costs
  // time that grows with the square of the entries.
  if (typos.empty()) return "{}";
  std::string text = "{";
  for (const auto& [typed, entry] : typos) {
    text += text.size() == 1 ? "\n  " : ",\n  ";
    text += dump_compact(Json(typed));
    text += ": {\n    \"fixed\": ";
    text += dump_compact(Json(entry.fixed));
    text += ",\n    \"count\": ";
    text += std::to_string(entry.count);
    text += "\n  }";
  }
  text += "\n}";
  return text;
}

PersonalTyposRead read_personal_typos(std::string_view text) {
  // The parsed tree keeps only the last of repeated names; inside an entry a
  // repeated "fixed" or "count" makes that entry invalid, so the names are
  // watched while parsing. Entry names are at depth 1, theirs at 2.
  std::string current;
  bool seen_fixed = false;
  bool seen_count = false;
  std::unordered_set<std::string> repeated;
  const auto watch = [&](std::size_t depth, const std::string& name) {
    if (depth == 1) {
      // A later entry of the same name replaces the earlier one whole.
      current = name;
      repeated.erase(name);
      seen_fixed = seen_count = false;
    } else if (depth == 2) {
      bool* seen = name == "fixed" ? &seen_fixed : name == "count" ? &seen_count : nullptr;
      if (seen != nullptr) {
        if (*seen) repeated.insert(current);
        *seen = true;
      }
    }
  };
  PersonalTyposRead read;
  read.problem = read_json_entries(
      text, watch,
      [&](const std::string& typed, const ParsedJson& value) {
        auto entry = repeated.contains(typed) ? std::nullopt : read_entry(value);
        if (entry) read.typos.insert_or_assign(typed, std::move(*entry));
        return entry.has_value();
      },
      "entries");
  return read;
}

TypoMemory::TypoMemory(std::optional<std::filesystem::path> data_folder, WriteFile write_file)
    : path_(data_folder ? std::optional(*data_folder / kPersonalTyposFile) : std::nullopt),
      typos_(read_file_typos(path_)),
      write_file_(write_file ? std::move(write_file)
                             : [](const std::filesystem::path& path, std::string_view content) {
                                 // Through a temporary file, so a failed write never wipes the memory.
                                 return write_file_atomically(path, content);
                               }) {}

bool TypoMemory::Locked::save_personal_typos() {
  if (!memory_->path_) return true;
  std::string text = personal_typos_json(memory_->typos_);
  if (text.size() > kDataFileMaxBytes) return false;
  text_ = std::move(text);
  save_number_ = ++memory_->saves_;
  return true;
}

TypoMemory::Locked::~Locked() {
  lock_.unlock();
  if (text_) memory_->write(save_number_, *text_);
}

void TypoMemory::write(std::uint64_t save_number, const std::string& text) {
  const std::lock_guard lock(write_mutex_);
  // Two holders may reach this in either order; the older state must not
  // land over the newer one.
  if (save_number <= written_) return;
  (void)create_private_folder(path_->parent_path());
  if (write_file_(*path_, text)) written_ = save_number;
}

std::string TypoMemory::apply(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (typos_.empty()) return std::string(text);

  std::string result;
  result.reserve(text.size());
  rewrite_words(text, result, [&](std::u32string_view word) {
    const std::string typed = to_utf8(word);
    const auto found = word.size() >= 2 ? typos_.find(typed) : typos_.end();
    result += found != typos_.end() ? found->second.fixed : typed;
  });
  return result;
}

TypoMemory& TYPO_MEMORY() {
  static TypoMemory memory(data_folder());
  return memory;
}

std::string apply_personal_typos(std::string_view text) {
  if (text.empty()) return {};
  return TYPO_MEMORY().apply(text);
}

}  // namespace quillora
