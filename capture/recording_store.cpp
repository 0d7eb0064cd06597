/*
 * Keeps recordings as plain files in one folder, with the map of open descriptors as the only
 * record of which are still being made. Beginning creates the file and enters its descriptor under
 * the final name; writing looks it up by that name; finishing takes it out, flushes it and
 * describes the file. Listing and deleting consult the same map under the same lock, so they leave
 * unfinished files alone.
 */
#include "capture/recording_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/recording_names.h"
#include "core/platform/app_folders.h"
#include "core/storage/write_all.h"

namespace tallowin::capture {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotRecording = "That is not a Tallowin recording.";
constexpr const char* kNotOpen = "That recording is not open.";

// Gives nothing for a path that can't be examined or isn't a regular file, so a folder called
// "x.mp4" never becomes an entry.
std::optional<RecordingEntry> entry_of(const fs::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Whole milliseconds: 12 s and 345678901 ns give 12000 + 345 = 12345.
  const long long ms = static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return RecordingEntry{path.filename().string(), static_cast<std::uint64_t>(info.st_size),
                        ms > 0 ? static_cast<std::uint64_t>(ms) : 0};
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

Json to_json(const RecordingEntry& entry) {
  return Json{{"name", entry.name}, {"size", entry.size}, {"modified", entry.modified}};
}

Result<fs::path> recordings_folder() {
  auto folders = app_folders();
  if (!folders) return Failure{folders.error()};
  const fs::path folder = folders->recordings();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Failure{"Could not create " + folder.string() + ": " + ec.message()};
  return folder;
}

Result<fs::path> recording_path(std::string_view name) {
  // Checked before the folder is touched: a name with a separator never gets joined to the path.
  if (!is_recording_name(name)) return Failure{kNotRecording};
  auto folder = recordings_folder();
  if (!folder) return Failure{folder.error()};
  return *folder / std::string(name);
}

Result<std::string> begin_recording(Capture& capture, std::string_view proposed_name, std::string_view ext) {
  if (!is_recording_kind(ext)) return Failure{"Tallowin cannot save that kind of recording."};
  const std::string base = clean_base_name(proposed_name);
  auto folder = recordings_folder();
  if (!folder) return Failure{folder.error()};
  for (int number = 1; number <= kMaxCopyNumber; ++number) {
    const std::string name = numbered_name(base, number, ext);
    // O_EXCL makes the test for a free name and the creation one step, so an existing file is
    // never opened or overwritten. With Take.webm present, the second round creates "Take
    // (2).webm".
    UniqueFd file(open((*folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file) {
      // Only a taken name is worth another number; other errors end the search at once.
      if (errno == EEXIST) continue;
      return Failure{std::string("Could not create the recording: ") + std::strerror(errno)};
    }
    std::lock_guard hold(capture.recordings_lock);
    capture.open_recordings[name] = std::move(file);
    return name;
  }
  return Failure{"Could not find a free name for the recording."};
}

Status write_recording(Capture& capture, const std::string& name, const Bytes& bytes) {
  std::lock_guard hold(capture.recordings_lock);
  auto it = capture.open_recordings.find(name);
  if (it == capture.open_recordings.end()) return Failure{kNotOpen};
  // A failed write leaves the entry in the map, so the recording can still be finished with what
  // reached the disk.
  if (!write_all(it->second.get(), bytes))
    return Failure{std::string("Could not save the recording: ") + std::strerror(errno) + ". Is the disk full?"};
  return {};
}

Result<RecordingEntry> finish_recording(Capture& capture, const std::string& name) {
  UniqueFd file;
  {
    std::lock_guard hold(capture.recordings_lock);
    auto it = capture.open_recordings.find(name);
    if (it == capture.open_recordings.end()) return Failure{kNotOpen};
    // The descriptor leaves the map under the lock, and the slow flush below runs without it. From
    // here on the name counts as not open, even if a later step fails.
    file = std::move(it->second);
    capture.open_recordings.erase(it);
  }
  if (fsync(file.get()) != 0) return Failure{std::strerror(errno)};
  file.reset();
  // The name rule is applied after the file is closed, so a refusal here leaves the file in the
  // folder.
  auto path = recording_path(name);
  if (!path) return Failure{path.error()};
  auto entry = entry_of(*path);
  if (!entry) return Failure{"The recording was saved, but could not be read back."};
  return *entry;
}

Result<std::vector<RecordingEntry>> list_recordings(Capture& capture) {
  auto folder = recordings_folder();
  if (!folder) return Failure{folder.error()};
  std::vector<RecordingEntry> entries;
  // Held for the whole scan, so the set of open names can't change between two entries.
  std::lock_guard hold(capture.recordings_lock);
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return Failure{ec.message()};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    // Letter case is ignored for listing only: Clip.MP4 is shown, though recording_path refuses
    // it.
    if (dot == std::string::npos || !is_recording_kind(lower_ascii(name.substr(dot + 1)))) continue;
    if (capture.open_recordings.contains(name)) continue;
    if (auto entry = entry_of(it->path())) entries.push_back(std::move(*entry));
  }
  // Newest first; files with equal times stay in the order the folder gave them.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RecordingEntry& a, const RecordingEntry& b) { return a.modified > b.modified; });
  return entries;
}

Status delete_recording(Capture& capture, const std::string& name) {
  {
    std::lock_guard hold(capture.recordings_lock);
    if (capture.open_recordings.contains(name)) return Failure{"That recording is still being made."};
  }
  auto path = recording_path(name);
  if (!path) return Failure{path.error()};
  if (unlink(path->c_str()) != 0) return Failure{std::string("Could not delete it: ") + std::strerror(errno)};
  return {};
}

}  // namespace tallowin::capture
