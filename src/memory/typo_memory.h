// The user's own typos, each with the replacement the user wants: learned
// from AI fixes or added by hand, applied before any other offline fix, and
// kept in personal_typos.json, which is rewritten whole after every change.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corrector/dictionary.h"

namespace quillora {

inline constexpr std::string_view kPersonalTyposFile = "personal_typos.json";

struct PersonalTypoEntry {
  std::string fixed;
  std::uint32_t count = 1;

  bool operator==(const PersonalTypoEntry&) const = default;
};

// Keyed by the typed word, compared byte for byte.
using PersonalTypos = std::unordered_map<std::string, PersonalTypoEntry, TextHash, std::equal_to<>>;

// The file's text: two-space indentation, "fixed" before "count", no final
// line break; "{}" when empty.
std::string personal_typos_json(const PersonalTypos& typos);
// What a file's text gave: every entry that could be read, and, when some
// could not (a wrong type, a count out of range, a text cut short or broken
// midway), why.
struct PersonalTyposRead {
  PersonalTypos typos;
  std::optional<std::string> problem;
};
PersonalTyposRead read_personal_typos(std::string_view text);

class TypoMemory {
 public:
  // Replaces the file's content as a whole; the error is the system's text.
  using WriteFile = std::function<std::expected<void, std::string>(const std::filesystem::path& path,
                                                                   std::string_view content)>;

  // Reads personal_typos.json from the data folder once; without a folder
  // the memory lives in memory only. A missing or unreadable file gives an
  // empty memory; of a partly invalid one the valid entries are kept, and the
  // file is kept as personal_typos.json.invalid before the next save. Saves
  // go through `write_file` (a write through a temporary file unless a test
  // says otherwise).
  explicit TypoMemory(std::optional<std::filesystem::path> data_folder,
                      WriteFile write_file = {});
  TypoMemory(const TypoMemory&) = delete;
  TypoMemory& operator=(const TypoMemory&) = delete;

  // The memory under its lock for the life of this object. A change is
  // followed by save_personal_typos() before the lock goes.
  class Locked {
   public:
    // Releases the lock, then writes what save_personal_typos() took.
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    PersonalTypos& typos() { return memory_->typos_; }
    // Takes the file's text of the whole memory now; the file is written once
    // the lock is released, so that a slow disk never holds up a reader of
    // the memory. A failure leaves the change in memory only; the next save
    // that succeeds writes it. A text larger than the next start would read
    // (kDataFileMaxBytes) is not taken: false, and the caller undoes its
    // change.
    bool save_personal_typos();

   private:
    friend class TypoMemory;
    explicit Locked(TypoMemory& memory) : memory_(&memory), lock_(memory.mutex_) {}
    TypoMemory* memory_;
    std::unique_lock<std::mutex> lock_;
    std::optional<std::string> text_;  // to be written
    std::uint64_t save_number_ = 0;
  };
  Locked lock() { return Locked(*this); }

  // Every remembered word of two or more characters replaced as a whole;
  // words end at Unicode white space, which comes out exactly as it went in.
  std::string apply(std::string_view text);

 private:
  // Writes a state unless a newer one is already on disk.
  void write(std::uint64_t save_number, const std::string& text);

  std::mutex mutex_;  // the memory: typos_, saves_
  const std::optional<std::filesystem::path> path_;
  PersonalTypos typos_;
  std::uint64_t saves_ = 0;  // numbers the states in the order they were taken
  // Serialises writes of the file; never taken while mutex_ is held.
  std::mutex write_mutex_;
  std::uint64_t written_ = 0;  // the number of the state on disk
  const WriteFile write_file_;
};

// The memory of the process, read from the data folder on first use.
TypoMemory& TYPO_MEMORY();

// TYPO_MEMORY's apply; an empty text is answered without creating the memory.
std::string apply_personal_typos(std::string_view text);

}  // namespace quillora
