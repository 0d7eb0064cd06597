// The Vault commands. They keep no state: every call names the Vault file by
// its full path. The file dialogs open on the main thread; all work on files
// runs on the worker pool.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin::vault {

void add_vault_commands(CommandTable& table);

}  // namespace tallowin::vault
