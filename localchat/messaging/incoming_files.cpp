/*
 * Keeps the table of running downloads and writes their part files. A download goes from begin()
 * through resume() and append() to complete(), finish() and end(), and the session number stored
 * in it decides who may continue or end it. The completing mark must come and go together with its
 * table entry.
 */
#include "localchat/messaging/incoming_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/storage/write_all.h"

namespace tallowin::localchat {

bool IncomingFiles::Download::append(std::span<const std::uint8_t> bytes) {
  // received_ moves on only after a full write, so seeking to it makes the file position
  // independent of a write that stopped halfway.
  if (::lseek(fd_.get(), static_cast<off_t>(received_), SEEK_SET) != static_cast<off_t>(received_)) return false;
  if (!write_all(fd_.get(), bytes)) return false;
  received_ += bytes.size();
  return true;
}

bool IncomingFiles::Download::finish(const std::filesystem::path& finished) {
  if (::fsync(fd_.get()) != 0) return false;
  fd_.reset();
  if (::rename(part_.c_str(), finished.c_str()) != 0) return false;
  // The rename itself lasts only once the folder is on disk too.
  UniqueFd folder(::open(finished.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && ::fsync(folder.get()) == 0;
}

std::shared_ptr<IncomingFiles::Download> IncomingFiles::begin(const std::string& id, std::uint64_t session,
                                                              const std::filesystem::path& part) {
  std::lock_guard guard(lock_);
  auto it = downloads_.find(id);
  // Opening the part file empties it, so this test must come first: it protects another session's
  // bytes and a file that is just being put in place.
  if (it != downloads_.end() && (it->second->session() != session || completing_.contains(id))) return nullptr;
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) {
    if (it != downloads_.end()) downloads_.erase(it);
    return nullptr;
  }
  auto download = std::make_shared<Download>(session, part, std::move(fd));
  downloads_[id] = download;
  return download;
}

std::shared_ptr<IncomingFiles::Download> IncomingFiles::resume(const std::string& id, std::uint64_t session,
                                                               std::uint64_t offset) {
  std::lock_guard guard(lock_);
  auto it = downloads_.find(id);
  if (it == downloads_.end() || it->second->session() != session || completing_.contains(id)) return nullptr;
  // A repeated chunk ends the download just as a gap does. With 65536 bytes received, a chunk at
  // 98304 removes the entry, and the one at 131072 then finds none and is refused too.
  if (it->second->received() != offset) {
    downloads_.erase(it);
    return nullptr;
  }
  return it->second;
}

void IncomingFiles::end(const std::string& id, std::uint64_t session) {
  std::lock_guard guard(lock_);
  // The mark goes with the entry; left behind, it would make resume() refuse the next download of
  // this file.
  if (auto it = downloads_.find(id); it != downloads_.end() && it->second->session() == session) {
    downloads_.erase(it);
    completing_.erase(id);
  }
}

void IncomingFiles::complete(const std::string& id) {
  std::lock_guard guard(lock_);
  if (downloads_.contains(id)) completing_.insert(id);
}

void IncomingFiles::end_session(std::uint64_t session) {
  std::lock_guard guard(lock_);
  // A completing download stays because its posted task still calls end(), which clears the mark
  // only if it finds the entry.
  std::erase_if(downloads_, [&](const auto& entry) {
    return entry.second->session() == session && !completing_.contains(entry.first);
  });
}

bool IncomingFiles::lacked_by_all(const std::string& id, std::uint64_t session,
                                  const std::vector<std::uint64_t>& connected) {
  std::lock_guard guard(lock_);
  std::set<std::uint64_t>& answered = lacking_[id];
  answered.insert(session);
  // With sessions 4 and 7 connected, an answer from 4 gives false and a later one from 7 gives
  // true. Sessions that have gone are not waited for, and an empty list gives true at once.
  const bool all =
      std::all_of(connected.begin(), connected.end(), [&](std::uint64_t s) { return answered.contains(s); });
  if (all) lacking_.erase(id);
  return all;
}

void IncomingFiles::forget(const std::string& id) {
  std::lock_guard guard(lock_);
  lacking_.erase(id);
}

}  // namespace tallowin::localchat
