// Files on local chat messages: staged by the author, attached when the
// message is sent, served in 32 KiB chunks to each receiver that asks, and
// received in order into download.part until complete. Files are only ever
// fetched from a message's author.
//
// Threads: any; chunks of one download arrive on their session's strand,
// one at a time, and the complete file is put in place on another thread of
// local chat's context.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/types.h"
#include "localchat/frames/file_chunk.h"
#include "localchat/frames/frame.h"
#include "localchat/messaging/messaging.h"
#include "localchat/session/file_stream.h"

namespace tallowin::localchat {

inline constexpr std::uint64_t kMaxFileBytes = 26214400;  // 25 MB
inline constexpr std::string_view kUploadPart = "upload.part";
inline constexpr std::string_view kDownloadPart = "download.part";
inline constexpr std::string_view kFileEvent = "local-chat-file";
inline constexpr std::string_view kNoFileSent = "No file was sent.";
inline constexpr std::string_view kFileTooLarge = "Files can be up to 25 MB.";
inline constexpr std::string_view kAddFileAgain = "Add the file again.";
inline constexpr std::string_view kFileNotHere = "That file is not on this computer.";
inline constexpr std::string_view kFileGone = "That file is not on this computer any more.";
inline constexpr std::string_view kMessageNotHere = "That message is not on this computer.";

struct AttachedFile {
  std::string name;
  std::string mime;
  std::int64_t size = 0;
  std::filesystem::path path;
};

// Writes the bytes to the message's upload.part, replacing an earlier one.
Status stage_file(Instance& instance, std::string_view id, const Bytes& bytes);
// Renames the staged file to its cleaned name, at send time.
Result<AttachedFile> attach_file(Instance& instance, const std::string& id, const OutgoingFile& file);

// A received message with a file of 0 bytes has nothing to fetch: it is
// complete at once, as an empty file under its cleaned name.
void complete_empty_file(Instance& instance, const std::string& id, const std::string& name);

void serve_file(Instance& instance, const std::shared_ptr<PeerSession>& session, const std::string& id);
void receive_chunk(Instance& instance, const std::shared_ptr<PeerSession>& session, const FileChunkText& chunk);
void receive_missing(Instance& instance, const std::shared_ptr<PeerSession>& session, const std::string& id);

// Tells the page a file's new state: "ready" or "missing".
void emit_file_state(Instance& instance, const std::string& id, std::string_view state);

// While a file arrives the page hears how much of it has come ("waiting"
// with `received` bytes) each time another step of it is in: a twentieth of
// the file, and never less than 256 KiB, so a file sends at most 20 of these.
inline constexpr std::uint64_t kMinProgressStep = 256 * 1024;
inline constexpr std::uint64_t kProgressSteps = 20;
constexpr bool progress_step_passed(std::uint64_t before, std::uint64_t after, std::uint64_t size) {
  const std::uint64_t step = std::max(kMinProgressStep, size / kProgressSteps);
  return after < size && before / step != after / step;
}
static_assert(progress_step_passed(0, 256 * 1024, 1024 * 1024));
static_assert(!progress_step_passed(0, 32 * 1024, 1024 * 1024));
static_assert(!progress_step_passed(768 * 1024, 1024 * 1024, 1024 * 1024));  // the whole file is "ready" instead

// The bytes of a ready file.
Result<Bytes> read_local_file(Instance& instance, const std::string& id);

}  // namespace tallowin::localchat
