/*
 * Turns a table's name into a folder name, a stored reference into the path of a file beside the
 * Vault, and a file name into a preview type. The three share no state. Folder naming repairs its
 * input and always returns a name, while resolving refuses bad input with a Failure; only
 * resolving looks at the disk.
 */
#include "vault/attachments.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/text/unicode_text.h"

namespace tallowin::vault {
namespace {

constexpr std::string_view kNotInFolder = "That attachment is not in the attachments folder.";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_device_name(std::string_view stem) {
  const std::string name = upper_ascii(stem);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  // Exactly one digit must follow: com1 matches, com10 is five characters long and does not.
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '0' && name[3] <= '9';
}

}  // namespace

std::string attachment_folder_name(std::string_view table_name) {
  // Control characters (C0, DEL, C1) and reserved characters become spaces.
  std::string cleaned;
  for (std::size_t i = 0; i < table_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(table_name[i]);
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 and a second byte equal to the
    // code, so both bytes give way to one space.
    const bool c1 = c == 0xC2 && i + 1 < table_name.size() && static_cast<unsigned char>(table_name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(table_name[i + 1]) <= 0x9F;
    if (c1) {
      cleaned += ' ';
      ++i;
    } else if (c < 0x20 || c == 0x7F ||
               std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      cleaned += ' ';
    } else {
      cleaned += static_cast<char>(c);
    }
  }
  // Runs of white space become single spaces, none at the ends.
  std::string name;
  for (std::size_t i = 0; i < cleaned.size();) {
    if (is_space(cleaned[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < cleaned.size() && !is_space(cleaned[end])) ++end;
    // The space goes in only when another word follows, which keeps both ends bare: "Q1:  plan?"
    // has become "Q1   plan " by now and leaves the loop as "Q1 plan".
    if (!name.empty()) name += ' ';
    name.append(cleaned, i, end - i);
    i = end;
  }
  // White space of any kind (a no-break space too) and dots go from the ends.
  name = std::string(trim_unicode(name));
  while (!name.empty() && name.back() == '.') name.pop_back();
  name = std::string(trim_unicode(name));
  if (name.empty() || name == "." || name == "..") return "Untitled";
  if (is_device_name(std::string_view(name).substr(0, name.find('.')))) name += '_';
  return name;
}

Result<std::filesystem::path> resolve_attachment(const std::filesystem::path& vault_path, std::string_view reference) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : reference) {
    if (c == '/' || c == '\\') {
      parts.push_back(std::move(part));
      // A moved-from string has no guaranteed content, so it is emptied before the next part.
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  // Splitting keeps empty parts, so a leading, doubled or trailing slash is refused here, as is a
  // part that is "..". A colon is refused because on Windows appending a part such as "C:" can
  // replace the folder instead of extending it.
  const bool well_formed = (parts.size() == 2 || parts.size() == 3) && parts[0] == "attachments" &&
                           std::all_of(parts.begin() + 1, parts.end(), [](const std::string& p) {
                             return !p.empty() && p != "." && p != ".." && p.find(':') == std::string::npos;
                           });
  if (!well_formed) return Failure{std::string(kNotInFolder)};

  const std::filesystem::path folder = vault_path.parent_path();
  if (folder.empty()) return Failure{"Could not find the Vault's folder."};
  std::filesystem::path file = folder;
  for (const std::string& p : parts) file /= p;
  std::error_code ec;
  // With ec, an error from the file system reads as not found instead of throwing.
  if (!std::filesystem::exists(file, ec) || std::filesystem::is_directory(file, ec))
    return Failure{"\"" + parts.back() +
                   "\" was not found in the attachments folder next to the Vault file. It may have been "
                   "moved, renamed or deleted."};
  return file;
}

std::optional<std::string> preview_media_type(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(file_name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},    {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"}, {"jfif", "image/jpeg"},
      {"gif", "image/gif"},    {"webp", "image/webp"},   {"bmp", "image/bmp"},   {"avif", "image/avif"},
      {"ico", "image/x-icon"}, {"svg", "image/svg+xml"},
  };
  // "photo.JPG" is looked up as "jpg"; a name ending in a dot leaves an empty extension, which
  // matches nothing.
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return std::string(type);
  return std::nullopt;
}

}  // namespace tallowin::vault
