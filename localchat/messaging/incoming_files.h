// What an instance knows of the files it is fetching from their authors.
//
// One download per file at a time: a chunk at offset 0 from a session
// begins it, that session then owns it until it is complete, fails or the
// session ends, and chunks of the same file from any other session (another
// computer of the author, or a crossing connection) are refused meanwhile.
// Each chunk is accepted only at the offset where the download stands. A
// complete download is put in place away from its session; until then no
// chunk of that file is taken, whoever sends it.
//
// And which sessions have answered that they lack a file, so that a file is
// given up only once every computer of its author that is connected has
// said so.
//
// Threads: any; one lock guards the tables. A download is written only by
// the session that owns it, on that session's strand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/lifecycle/unique_fd.h"

namespace tallowin::localchat {

class IncomingFiles {
 public:
  // The partial file of one download.
  class Download {
   public:
    Download(std::uint64_t session, std::filesystem::path part, UniqueFd fd)
        : session_(session), part_(std::move(part)), fd_(std::move(fd)) {}
    std::uint64_t session() const { return session_; }
    std::uint64_t received() const { return received_; }
    // Writes `bytes` at the offset the download stands at.
    bool append(std::span<const std::uint8_t> bytes);
    // Puts the file and its folder on disk, then gives the file its final
    // name in the same folder, so that a power cut never leaves a finished
    // file without its bytes.
    bool finish(const std::filesystem::path& finished);

   private:
    const std::uint64_t session_;
    const std::filesystem::path part_;
    UniqueFd fd_;
    std::uint64_t received_ = 0;
  };

  // A chunk at offset 0 of `id` from `session`: begins the download into
  // `part` (made empty), or begins it again when `session` already owns it.
  // Null when another session owns it or the file cannot be made.
  std::shared_ptr<Download> begin(const std::string& id, std::uint64_t session, const std::filesystem::path& part);
  // The download of `id` when `session` owns it and it stands at `offset`.
  // A chunk of the owner at any other offset ends the download, which then
  // waits for the file to be requested again. Null when refused.
  std::shared_ptr<Download> resume(const std::string& id, std::uint64_t session, std::uint64_t offset);
  // Ends the download of `id` when `session` owns it.
  void end(const std::string& id, std::uint64_t session);
  // The download of `id` is complete and is being put in place: it takes no
  // more chunks, and only end() removes it.
  void complete(const std::string& id);
  // Ends every download `session` owns, but those being put in place; it
  // has gone.
  void end_session(std::uint64_t session);

  // Notes that `session` lacks the file `id`. True when every session in
  // `connected` has said so; the answers about `id` are then forgotten.
  bool lacked_by_all(const std::string& id, std::uint64_t session, const std::vector<std::uint64_t>& connected);
  // Forgets the answers about `id` (it is complete).
  void forget(const std::string& id);

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Download>> downloads_;  // guarded by lock_
  std::set<std::string> completing_;                            // guarded by lock_
  std::map<std::string, std::set<std::uint64_t>> lacking_;      // guarded by lock_
};

}  // namespace tallowin::localchat
