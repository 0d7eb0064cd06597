// Recordings written piece by piece into the recordings folder ("Tallowin"
// in the user's Videos folder). A recording is being made from begin to
// finish: it is open in Capture::open_recordings, can be written to, is left
// out of the list and cannot be deleted. All calls run on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "core/bridge/outcome.h"
#include "core/result.h"

namespace tallowin::capture {

struct RecordingEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // milliseconds since 1970, 0 before it
};

Json to_json(const RecordingEntry& entry);

// The recordings folder, created with its parents every time it is asked for.
Result<std::filesystem::path> recordings_folder();

// The path of a recording in the folder, for names that may name one.
Result<std::filesystem::path> recording_path(std::string_view name);

Result<std::string> begin_recording(Capture& capture, std::string_view proposed_name, std::string_view ext);
Status write_recording(Capture& capture, const std::string& name, const Bytes& bytes);
Result<RecordingEntry> finish_recording(Capture& capture, const std::string& name);
Result<std::vector<RecordingEntry>> list_recordings(Capture& capture);
Status delete_recording(Capture& capture, const std::string& name);

}  // namespace tallowin::capture
