/*
 * Turns the feed's JSON into a Manifest and picks one target's artifact from it. A missing or
 * mistyped required field fails the whole feed, while notes and date fall back to empty text.
 * running_target builds the key for that lookup from the kernel's machine name.
 */
#include "core/updates/manifest.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

namespace tallowin {
namespace {

constexpr std::string_view kNotValid = "The update feed is not valid.";

std::string text_or_empty(const nlohmann::json& object, const char* key) {
  // A value of the wrong type reads the same as a missing one, so a numeric "url" comes back empty
  // and is refused by parse_manifest.
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string running_target() {
  utsname names{};
  std::string machine = uname(&names) == 0 ? names.machine : "unknown";
  return "linux-" + machine;
}

Result<Manifest> parse_manifest(std::string_view text) {
  // With exceptions turned off, a syntax error gives a discarded value, so bad input ends in a
  // Failure and not a throw.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Failure{std::string(kNotValid)};
  const auto version = json.find("version");
  const auto platforms = json.find("platforms");
  if (version == json.end() || !version->is_string() || platforms == json.end() || !platforms->is_object())
    return Failure{std::string(kNotValid)};

  Manifest manifest;
  manifest.version_text = version->get<std::string>();
  auto parsed = parse_version(manifest.version_text);
  if (!parsed) return Failure{"The update feed names a version Tallowin cannot read."};
  manifest.version = std::move(*parsed);
  manifest.notes = text_or_empty(json, "notes");
  manifest.pub_date = text_or_empty(json, "pub_date");
  for (const auto& [target, entry] : platforms->items()) {
    // One bad entry fails the whole manifest, even if it belongs to another target.
    if (!entry.is_object()) return Failure{std::string(kNotValid)};
    const auto url = text_or_empty(entry, "url");
    const auto signature = text_or_empty(entry, "signature");
    if (url.empty() || signature.empty()) return Failure{std::string(kNotValid)};
    manifest.platforms[target] = {url, signature};
  }
  return manifest;
}

Result<ReleaseArtifact> artifact_for(const Manifest& manifest, const std::string& target) {
  const auto it = manifest.platforms.find(target);
  if (it == manifest.platforms.end()) return Failure{"The update feed has no release for " + target + "."};
  return it->second;
}

}  // namespace tallowin
