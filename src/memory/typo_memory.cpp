#include "memory/typo_memory.h"

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "corrector/char_class.h"
#include "memory/count.h"

namespace quillora {
namespace {

std::optional<PersonalTypoEntry> read_entry(const Json& value) {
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
  const auto text = read_file(*path);
  if (!text) return {};
  return parse_personal_typos(*text).value_or(PersonalTypos{});
}

}  // namespace

std::string personal_typos_json(const PersonalTypos& typos) {
  Json file = Json::object();
  for (const auto& [typed, entry] : typos) {
    Json value = Json::object();
    value["fixed"] = entry.fixed;
    value["count"] = entry.count;
    file[typed] = std::move(value);
  }
  return dump_pretty(file);
}

std::optional<PersonalTypos> parse_personal_typos(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // The parsed tree keeps only the last of repeated names; inside an entry a
  // repeated "fixed" or "count" makes the file invalid, so the names are
  // watched while parsing. Entry objects open at depth 1, their names at 2.
  bool repeated = false;
  bool seen_fixed = false;
  bool seen_count = false;
  const auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start && depth == 1) {
      seen_fixed = seen_count = false;
    } else if (event == Json::parse_event_t::key && depth == 2) {
      const auto& name = parsed.get_ref<const std::string&>();
      bool* seen = name == "fixed" ? &seen_fixed : name == "count" ? &seen_count : nullptr;
      if (seen != nullptr) {
        repeated = repeated || *seen;
        *seen = true;
      }
    }
    return true;
  };
  const Json file = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (file.is_discarded() || repeated || !file.is_object()) return std::nullopt;

  PersonalTypos typos;
  for (const auto& [typed, value] : file.items()) {
    auto entry = read_entry(value);
    if (!entry) return std::nullopt;
    typos.insert_or_assign(typed, std::move(*entry));
  }
  return typos;
}

TypoMemory::TypoMemory(std::optional<std::filesystem::path> data_folder, WriteFile write_file)
    : path_(data_folder ? std::optional(*data_folder / kPersonalTyposFile) : std::nullopt),
      typos_(read_file_typos(path_)),
      write_file_(write_file ? std::move(write_file)
                             : [](const std::filesystem::path& path, std::string_view content) {
                                 // Through a temporary file, so a failed write never wipes the memory.
                                 return write_file_atomically(path, content);
                               }) {}

void TypoMemory::Locked::save_personal_typos() {
  if (!memory_->path_) return;
  text_ = personal_typos_json(memory_->typos_);
  save_number_ = ++memory_->saves_;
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
