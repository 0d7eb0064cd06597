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

// Makes a new, empty Vault at `path`, replacing a file already there. The
// file is readable and writable by its owner alone, and so is its journal;
// a file that cannot be made fails with the system's reason.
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

// Opens the Vault at `path` and writes `data` there. When the write fails
// because the file or its folder may not be written, the failure says so
// instead of the database library's words.
Status save_vault_file(const std::filesystem::path& path, const VaultData& data);

}  // namespace tallowin::vault
