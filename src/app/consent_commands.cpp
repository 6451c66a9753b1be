/*
 * Keeps the consent both as a file and as an atomic flag, so later checks need no disk access. The
 * flag starts from the file's existence, and granting writes the file before it sets the flag.
 */
#include "app/consent_commands.h"

#include <filesystem>
#include <system_error>

#include "app/commands.h"
#include "base/files.h"

namespace quillora {
namespace {

constexpr const char* kConsentFile = "high_shortcut_consent";

CommandResult grant_high_shortcut_consent(App&, const CommandArgs&) {
  const std::optional<std::filesystem::path> folder = data_folder();
  if (!folder) return std::unexpected(std::string("ไม่พบโฟลเดอร์ผู้ใช้"));
  if (auto created = create_private_folder(*folder); !created) return std::unexpected(created.error());
  if (auto written = write_file_atomically(*folder / kConsentFile, "granted\n"); !written) {
    return std::unexpected(written.error());
  }
  // Reached only once the file is written, so a failed save returns its error without setting the
  // flag. If this is the flag's first use, it already starts as true from the new file.
  HIGH_SHORTCUT_CONSENT().store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace

bool consent_flag_init() {
  const std::optional<std::filesystem::path> folder = data_folder();
  if (!folder) return false;
  std::error_code error;
  // The error_code overload reports a failed check as false instead of throwing.
  return std::filesystem::exists(*folder / kConsentFile, error);
}

std::atomic<bool>& HIGH_SHORTCUT_CONSENT() {
  static std::atomic<bool> consent{consent_flag_init()};
  return consent;
}

void register_consent_commands(CommandTable& table) {
  table.set("grant_high_shortcut_consent", grant_high_shortcut_consent);
}

}  // namespace quillora
