// The user's consent to sending the selection to the cloud model with the
// fix_max shortcut, asked for once and remembered in the data folder's
// high_shortcut_consent file (only its existence counts).
#pragma once

#include <atomic>

namespace quillora {

class CommandTable;

// Whether the consent file exists now; false without HOME or on any error.
bool consent_flag_init();
// True once the user has consented, in this run or an earlier one. Its
// first use reads the file, once, also when two threads get there together.
std::atomic<bool>& HIGH_SHORTCUT_CONSENT();

// grant_high_shortcut_consent.
void register_consent_commands(CommandTable& table);

}  // namespace quillora
