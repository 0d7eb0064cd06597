// The release manifest ("latest.json") the update feed serves:
//   {"version": "0.7.0", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of the .minisig file>"}}}
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/updates/version.h"

namespace tallowin {

struct ReleaseArtifact {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version_text;
  Version version;
  std::string notes;     // empty when absent
  std::string pub_date;  // empty when absent
  std::map<std::string, ReleaseArtifact> platforms;
};

// The target this build publishes, such as "linux-x86_64".
std::string running_target();

Result<Manifest> parse_manifest(std::string_view text);

// The artifact for `target`; a manifest without one is an error.
Result<ReleaseArtifact> artifact_for(const Manifest& manifest, const std::string& target);

}  // namespace tallowin
