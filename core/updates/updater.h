// The updater: asks the feed for the newest release, and downloads, checks
// and installs it. The program's relaunch afterwards is the caller's.
//
// check() and download_and_install() block on the network, so they run on
// worker threads; they may run at the same time (the update found by the
// last check is kept under a lock).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/bridge/outcome.h"
#include "core/platform/http_client.h"
#include "core/result.h"
#include "core/updates/manifest.h"

namespace tallowin {

struct UpdaterSettings {
  std::string feed_url;    // empty: this build has no feed
  std::string public_key;  // Base64 of the minisign public key file
  std::string current_version;
  std::string target;
  // The program file an update replaces.
  std::filesystem::path installed_program;
  // Installed by the system's package manager: the system updates it, so it
  // neither checks nor replaces itself.
  bool updates_from_system = false;
  // Tests only: plain HTTP to a loopback host.
  bool allow_loopback_http = false;
};

// The answer to a check or an install when the system updates the program.
inline constexpr const char* kUpdatesFromSystem =
    "Tallowin was installed by your system. Updates come through its software updates.";

// The largest manifest and release artifact the updater fetches.
inline constexpr std::size_t kManifestLimit = 1 << 20;
inline constexpr std::size_t kArtifactLimit = std::size_t{512} << 20;

struct AvailableUpdate {
  std::string version;
  std::string notes;
  std::string pub_date;
};

class Updater {
 public:
  Updater(UpdaterSettings settings, HttpClient& http) : settings_(std::move(settings)), http_(http) {}

  // The newer release the feed offers, or nothing when this version is as
  // new. A feed that cannot be read, or that has no release for this
  // target, is an error.
  Result<std::optional<AvailableUpdate>> check();

  // Downloads the release found by the last check, verifies its signature
  // against the built-in key and replaces the installed program with it.
  // An artifact that does not verify is refused and nothing is replaced.
  Status download_and_install(const DownloadProgress& progress);

  const UpdaterSettings& settings() const { return settings_; }

  // The page's form of an update.
  static Json to_json(const AvailableUpdate& update, const std::string& current_version);

 private:
  struct Pending {
    std::string version;
    ReleaseArtifact artifact;
  };

  const UpdaterSettings settings_;
  HttpClient& http_;
  std::mutex lock_;
  std::optional<Pending> pending_;  // guarded by lock_
};

}  // namespace tallowin
