/*
 * Decides by string work alone which file names count as recordings, and turns a proposed title
 * into a base name. Cleaning walks the text one UTF-8 character at a time, drops what is unfit,
 * then trims the ends; copy number and extension are joined on afterwards. Cleaning counts
 * characters, while the name check counts bytes.
 */
#include "capture/recording_names.h"

#include "core/text/unicode_text.h"

namespace tallowin::capture {
namespace {

// The length of the UTF-8 character starting with `lead` (1 for stray bytes).
std::size_t character_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

bool is_recording_kind(std::string_view ext) { return ext == "webm" || ext == "mp4" || ext == "m4a"; }

bool is_recording_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && is_recording_kind(name.substr(dot + 1));
}

std::string clean_base_name(std::string_view proposed) {
  static constexpr std::string_view kReserved = "<>:\"/\\|?*";
  std::string kept;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < proposed.size() && characters < kMaxBaseCharacters;) {
    const auto lead = static_cast<unsigned char>(proposed[i]);
    // A character cut short by the end of the text is clamped to the bytes left, so the append and
    // the step stay inside `proposed`.
    const std::size_t length = std::min(character_length(lead), proposed.size() - i);
    // C1 controls are the two-byte characters C2 80 to C2 9F.
    const bool c1_control = lead == 0xC2 && length == 2 && static_cast<unsigned char>(proposed[i + 1]) <= 0x9F;
    const bool dropped = lead < 0x20 || lead == 0x7F || c1_control ||
                         (length == 1 && kReserved.find(static_cast<char>(lead)) != std::string_view::npos);
    if (!dropped) {
      kept.append(proposed, i, length);
      // Dropped characters don't use up the limit.
      ++characters;
    }
    i += length;
  }
  // White space of any kind (a no-break space too), then dots, go from the ends.
  std::string_view base = trim_unicode(kept);
  while (!base.empty() && base.front() == '.') base.remove_prefix(1);
  while (!base.empty() && base.back() == '.') base.remove_suffix(1);
  return base.empty() ? "Recording" : std::string(base);
}

std::string numbered_name(const std::string& base, int number, std::string_view ext) {
  std::string name = base;
  if (number > 1) name += " (" + std::to_string(number) + ")";
  name += '.';
  name += ext;
  return name;
}

}  // namespace tallowin::capture
