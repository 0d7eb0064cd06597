// The per-account folder of local chat and its identity key file.
//
//   <local data dir>/com.brackwen.tallowin/local-chat/<userId>/
//     chat.db        the store
//     identity.key   32-byte X25519 private key, then its 32-byte public key
//     files/<id>/    one folder per message that carries a file
//
// The account folder is private to the user (mode 0700) and identity.key
// is readable and writable by the owner only (mode 0600). Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "localchat/noise/primitives.h"

namespace tallowin::localchat {

inline constexpr std::string_view kLocalChatFolderName = "local-chat";
inline constexpr std::string_view kIdentityFileName = "identity.key";
inline constexpr std::size_t kIdentityFileLen = 2 * noise::kDhLen;
static_assert(kIdentityFileLen == 64);

// The program's data folder (core/platform/app_folders.h).
Result<std::filesystem::path> default_app_data_folder();

// `app_data_folder`/local-chat/<userId>; the id must already pass the id rule.
std::filesystem::path account_folder(const std::filesystem::path& app_data_folder, const std::string& user_id);

// Creates the folder with all missing parents and makes it private to the
// user. Fails with the system's text.
Status create_account_folder(const std::filesystem::path& folder);

// Reads identity.key when it is exactly 64 bytes; otherwise generates a new
// pair and writes it in place of any previous content (a new file renamed
// over the old one). Fails with the system's text.
Result<noise::KeyPair> load_or_create_identity(const std::filesystem::path& account_folder);

// A public key as 64 lowercase hexadecimal characters.
std::string public_key_text(const noise::PublicKey& key);

}  // namespace tallowin::localchat
