// A Vault file: one SQLite database holding the user's tables. The file is
// never kept open; each command opens a connection, works and closes it.
// Every connection waits up to 5 s for another's lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "core/storage/sqlite.h"
#include "vault/vault_data.h"

namespace tallowin::vault {

inline constexpr std::string_view kVaultMark = "tallowin-vault";
inline constexpr std::int64_t kNewestVersion = 4;

// Makes a new, empty Vault at `path`, replacing a file already there.
Status create_vault_file(const std::filesystem::path& path);

// Opens an existing Vault after checking its mark and version, turns on
// foreign keys and brings an older file's schema up to date.
Result<Database> open_vault(const std::filesystem::path& path);

// The whole content; nothing partial on failure.
Result<VaultData> read_vault(Database& db);

// The whole content as the page's JSON (vault_data_to_json's text), written
// straight from the file; nothing partial on failure.
Result<std::string> read_vault_json(Database& db);

// Replaces the whole content in one transaction: all or nothing.
Status write_vault(Database& db, const VaultData& data);

}  // namespace tallowin::vault
