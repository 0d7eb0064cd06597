/*
 * Finds and creates the folder of one account and keeps its key pair in a file there. The folder
 * has to exist before the identity is loaded, because the key file is written into it without
 * creating parents. Loading either returns the stored pair or makes a new one, which reaches its
 * final name only after it is completely written.
 */
#include "localchat/account_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/platform/app_folders.h"
#include "core/storage/write_all.h"

namespace tallowin::localchat {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

Failure system_failure(int error) { return Failure{std::strerror(error)}; }

// Writes all of `bytes` to a new owner-only file, synced to disk.
Status write_private_file(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size) {
  // O_TRUNC lets a file left under this name by an interrupted run be overwritten instead of
  // blocking the new one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return system_failure(errno);
  // An existing file keeps its old mode through O_CREAT; set it again.
  int error = ::fchmod(fd, kPrivateFileMode) == 0 ? 0 : errno;
  if (error == 0 && !write_all(fd, {bytes, size})) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed even after a failure, and the first error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return system_failure(error);
  return {};
}

}  // namespace

Result<std::filesystem::path> default_app_data_folder() {
  auto folders = app_folders();
  if (!folders) return Failure{folders.error()};
  return folders->data();
}

std::filesystem::path account_folder(const std::filesystem::path& app_data_folder, const std::string& user_id) {
  // The id becomes a path component as it stands; an absolute path here would replace everything
  // before it, hence the id rule in the header.
  return app_data_folder / kLocalChatFolderName / user_id;
}

Status create_account_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Failure{error.message()};
  // Runs for a folder that already existed too, and changes the last folder only, not parents
  // created on the way.
  if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return system_failure(errno);
  return {};
}

Result<noise::KeyPair> load_or_create_identity(const std::filesystem::path& account_folder) {
  const auto path = account_folder / kIdentityFileName;
  {
    std::ifstream in(path, std::ios::binary);
    // Read one byte more than needed, so a longer file is recognised.
    std::vector<std::uint8_t> bytes(kIdentityFileLen + 1);
    if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read sets the stream's fail state, so gcount tells the length: 64 for a proper file,
    // 0 for a missing one, while a longer file fills all 65 bytes.
    const auto read = in ? bytes.size() : static_cast<std::size_t>(in.gcount());
    if (read == kIdentityFileLen) {
      noise::KeyPair pair{noise::PrivateKey(std::span<const std::uint8_t, noise::kDhLen>(bytes.data(), noise::kDhLen)),
                          {}};
      std::copy_n(bytes.begin() + noise::kDhLen, noise::kDhLen, pair.public_key.begin());
      // The vector held the private key, and freeing memory does not clear it; OPENSSL_cleanse is
      // a wipe the compiler does not drop.
      OPENSSL_cleanse(bytes.data(), bytes.size());
      return pair;
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
  }

  auto pair = noise::generate_keypair();
  if (!pair) return Failure{"A new key pair could not be generated."};
  noise::Secret<kIdentityFileLen> contents;
  std::copy_n(pair->private_key.data(), noise::kDhLen, contents.data());
  std::copy_n(pair->public_key.begin(), noise::kDhLen, contents.data() + noise::kDhLen);
  // The temporary file lies in the same folder, so the rename stays on one file system and
  // replaces the old file in one step.
  auto temporary = path;
  temporary += ".new";
  if (auto s = write_private_file(temporary, contents.data(), contents.size()); !s) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Failure{s.error()};
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return Failure{error.message()};
  }
  return *pair;
}

std::string public_key_text(const noise::PublicKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * key.size());
  for (std::uint8_t b : key) {
    // High half first: 0xa7 gives 'a' from 10, then '7'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

}  // namespace tallowin::localchat
