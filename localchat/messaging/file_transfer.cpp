/*
 * Moves the files of chat messages, keeping them in one folder per message id. An author's bytes
 * are staged as a part file, renamed when the message is sent, and streamed to a peer that asks.
 * On the receiving side the store says which download is expected, IncomingFiles keeps the chunks
 * in order, and a posted task puts the finished file in place before the store and the page hear
 * of it.
 */
#include "localchat/messaging/file_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <asio/post.hpp>

#include "core/storage/write_all.h"
#include "localchat/instance.h"
#include "localchat/messaging/incoming_files.h"
#include "localchat/text_rules.h"

namespace tallowin::localchat {
namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
Failure system_failure() { return Failure{std::strerror(errno)}; }

std::optional<Bytes> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The id becomes a folder name, so it must have met the id rule before this call. A folder that
// already exists is no error.
Result<std::filesystem::path> message_folder(Instance& instance, std::string_view id) {
  const auto folder = instance.files_folder() / std::string(id);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Failure{error.message()};
  return folder;
}

}  // namespace

void emit_file_state(Instance& instance, const std::string& id, std::string_view state) {
  instance.emit(kFileEvent, {{"id", id}, {"state", state}});
}

Status stage_file(Instance& instance, std::string_view id, const Bytes& bytes) {
  if (!is_valid_id(id)) return Failure{std::string(kBadMessageId)};
  if (bytes.size() > kMaxFileBytes) return Failure{std::string(kFileTooLarge)};
  auto folder = message_folder(instance, id);
  if (!folder) return Failure{folder.error()};
  const auto path = *folder / kUploadPart;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure();
  const bool written = write_all(fd, bytes);
  // close() may overwrite errno, so the write's own error is kept and put back for
  // system_failure().
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = write_error;
  if (!written || !closed) return system_failure();
  return {};
}

// Relies on send_message() having checked the id. The rename uses up the staged file, so a second
// call for the same message fails with kAddFileAgain until the file is staged anew.
Result<AttachedFile> attach_file(Instance& instance, const std::string& id, const OutgoingFile& file) {
  const auto folder = instance.files_folder() / id;
  const auto staged = folder / kUploadPart;
  std::error_code error;
  if (!std::filesystem::is_regular_file(staged, error)) return Failure{std::string(kAddFileAgain)};
  AttachedFile attached{clean_file_name(file.name), clean_mime(file.mime), 0, {}};
  attached.path = folder / attached.name;
  if (::rename(staged.c_str(), attached.path.c_str()) != 0) return system_failure();
  attached.size = static_cast<std::int64_t>(std::filesystem::file_size(attached.path, error));
  if (error) return Failure{error.message()};
  return attached;
}

void complete_empty_file(Instance& instance, const std::string& id, const std::string& name) {
  auto folder = message_folder(instance, id);
  if (!folder) return;
  const auto path = *folder / name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::close(fd);
  (void)instance.store().set_file_ready(id, path.string());
}

void serve_file(Instance& instance, const std::shared_ptr<PeerSession>& session, const std::string& id) {
  // One transfer per file and session: asking again while it runs changes nothing.
  if (session->sending(id)) return;
  // The store picks the path for this message and this peer; the frame supplies only the id. A
  // store error, no path and a file that cannot be opened all end in the same FileMissingFrame, so
  // the peer gets an answer each time.
  auto path = instance.store().file_for_peer(id, instance.user_id(), session->identity().user_id);
  std::optional<FileStream> stream;
  if (path.ok() && *path) stream = FileStream::open(id, **path);
  if (!stream) {
    session->queue(FileMissingFrame{id});
    return;
  }
  session->send_file(std::move(*stream));
}

void receive_chunk(Instance& instance, const std::shared_ptr<PeerSession>& session, const FileChunkText& chunk) {
  const PeerIdentity& peer = session->identity();
  const std::string id(chunk.id);
  auto expected = instance.store().expected_download(id, peer.user_id);
  if (!expected.ok() || !*expected) return;
  const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>((*expected)->file_size, 0));
  Bytes data;
  if (!decode_chunk_data(chunk.data, data) || !is_valid_id(id)) return;
  // Testing the offset first keeps the subtraction from wrapping below zero. For a size of 100000,
  // a chunk at 98304 may carry at most 1696 bytes.
  if (chunk.offset > size || data.size() > size - chunk.offset) return;

  auto folder = message_folder(instance, id);
  if (!folder) return;
  IncomingFiles& incoming = instance.incoming_files();
  // Chunks must come in order from the one session that began the
  // download; a gap waits for the next session's request.
  auto download = chunk.offset == 0 ? incoming.begin(id, peer.number, *folder / kDownloadPart)
                                    : incoming.resume(id, peer.number, chunk.offset);
  if (!download) return;
  // After a failed write the download is dropped, and resume() refuses the chunks that follow
  // until one at offset 0 begins it again.
  if (!download->append(data)) {
    incoming.end(id, peer.number);
    return;
  }
  // For a file of 1 MiB the step is 256 KiB, so the chunk that takes the count from 224 to 256 KiB
  // sends an event and the one before it does not.
  if (progress_step_passed(download->received() - data.size(), download->received(), size))
    instance.emit(kFileEvent, {{"id", id}, {"state", "waiting"}, {"received", download->received()}});
  if (download->received() != size) return;

  // Putting the file in place waits for the disk; the session reads on
  // meanwhile, so that messages behind the file are not held up.
  incoming.complete(id);
  const auto finished = *folder / clean_file_name((*expected)->file_name);
  // The task holds the instance and the download, so both outlive a lost session, and it copies
  // the session number because the peer reference may be gone by then.
  asio::post(instance.io(), [instance = instance.shared_from_this(), download, id, finished, owner = peer.number] {
    IncomingFiles& incoming = instance->incoming_files();
    const bool in_place = download->finish(finished);
    // Runs after success and failure alike. It also lifts the completing mark, without which a
    // file that failed here could not be fetched again.
    incoming.end(id, owner);
    if (!in_place) return;
    incoming.forget(id);
    auto ready = instance->store().set_file_ready(id, finished.string());
    if (ready.ok() && *ready) emit_file_state(*instance, id, "ready");
  });
}

void receive_missing(Instance& instance, const std::shared_ptr<PeerSession>& session, const std::string& id) {
  const PeerIdentity& peer = session->identity();
  auto expected = instance.store().expected_download(id, peer.user_id);
  if (!expected.ok() || !*expected) return;
  IncomingFiles& incoming = instance.incoming_files();
  incoming.end(id, peer.number);  // a computer without the file sends no more of it
  // Another computer of the author may still have it.
  std::vector<std::uint64_t> connected;
  for (const auto& other : instance.sessions().sessions_of_user(peer.user_id))
    connected.push_back(other->identity().number);
  if (!incoming.lacked_by_all(id, peer.number, connected)) return;
  auto changed = instance.store().set_file_missing(id, peer.user_id);
  if (changed.ok() && *changed) emit_file_state(instance, id, "missing");
}

Result<Bytes> read_local_file(Instance& instance, const std::string& id) {
  auto message = instance.store().message(id);
  if (!message) return Failure{message.error()};
  const auto& found = *message;
  if (!found || !found->file || found->file->state != "ready" || !found->file_path)
    return Failure{std::string(kFileNotHere)};
  // The store's "ready" does not prove that the file is still on disk, so a failed read gets its
  // own answer, kFileGone.
  auto bytes = read_whole(*found->file_path);
  if (!bytes) return Failure{std::string(kFileGone)};
  return std::move(*bytes);
}

}  // namespace tallowin::localchat
