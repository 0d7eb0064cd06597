/*
 * Updates the program in two calls: check() reads the feed and keeps a newer release in pending_,
 * and download_and_install() fetches, verifies and installs the kept one. The lock guards pending_
 * alone and is not held during network calls, so a check can run while a download is under way.
 * Both calls refuse at once when the system handles updates.
 */
#include "core/updates/updater.h"

#include "core/updates/feed_url.h"
#include "core/updates/install.h"
#include "core/updates/minisign.h"
#include "core/updates/version.h"

namespace tallowin {

Result<std::optional<AvailableUpdate>> Updater::check() {
  if (settings_.updates_from_system) return Failure{kUpdatesFromSystem};
  if (settings_.feed_url.empty()) return Failure{"This build of Tallowin has no update feed."};
  if (auto allowed = check_fetch_url(settings_.feed_url, settings_.allow_loopback_http); !allowed)
    return Failure{allowed.error()};
  auto body = http_.get(settings_.feed_url, kManifestLimit, nullptr);
  if (!body) return Failure{body.error()};
  auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  if (!manifest) return Failure{manifest.error()};
  auto artifact = artifact_for(*manifest, settings_.target);
  if (!artifact) return Failure{artifact.error()};

  const auto current = parse_version(settings_.current_version);
  // If the program's own version cannot be read, the release does not count as newer and no update
  // is offered.
  const bool newer = current && compare_versions(manifest->version, *current) > 0;
  std::lock_guard hold(lock_);
  if (!newer) {
    // Forgets a release found by an earlier check. A check that fails returns before this point
    // and leaves pending_ as it was.
    pending_.reset();
    return std::optional<AvailableUpdate>();
  }
  pending_ = Pending{manifest->version_text, std::move(*artifact)};
  return std::optional<AvailableUpdate>(AvailableUpdate{manifest->version_text, manifest->notes, manifest->pub_date});
}

Status Updater::download_and_install(const DownloadProgress& progress) {
  if (settings_.updates_from_system) return Failure{kUpdatesFromSystem};
  std::optional<Pending> pending;
  {
    // The install works on a copy, so a check that changes pending_ meanwhile cannot mix two
    // releases' address and signature.
    std::lock_guard hold(lock_);
    pending = pending_;
  }
  if (!pending) return Failure{"There is no update to install. Check for updates first."};
  // Parsed before the download, so an unusable key fails without fetching an artifact of up to 512
  // MiB.
  const auto key = parse_minisign_key(settings_.public_key);
  if (!key) return Failure{key.error()};
  // This address comes from the manifest, not from the build, so it has to pass the same rule as
  // the feed's.
  if (auto allowed = check_fetch_url(pending->artifact.url, settings_.allow_loopback_http); !allowed) return allowed;
  const bool tarball = is_tarball_url(pending->artifact.url);
  // A folder that may not be replaced is refused before the download.
  if (auto replaceable = tarball ? check_replaceable_folder(settings_.installed_program) : Status{}; !replaceable)
    return replaceable;

  auto program = http_.get(pending->artifact.url, kArtifactLimit, &progress);
  if (!program) return Failure{program.error()};
  // Must stay ahead of both replace calls, which install the very bytes verified here from memory.
  if (auto verified = verify_minisign(*key, pending->artifact.signature, *program); !verified) return verified;
  if (tarball) return replace_folder_from_tarball(settings_.installed_program, *program);
  return replace_program(settings_.installed_program, *program);
}

Json Updater::to_json(const AvailableUpdate& update, const std::string& current_version) {
  return Json{{"version", update.version},
              {"currentVersion", current_version},
              {"notes", update.notes},
              {"pubDate", update.pub_date}};
}

}  // namespace tallowin
