/*
 * Gives a per-user install its place in the applications menu. add_to_menu first settles the kind
 * of install, then gathers the carried icons and the rewritten menu entry in memory, and only then
 * compares each with the disk and writes those that differ. The functions for the install kind,
 * the entry text and the icon's destination take their input as arguments and keep no state.
 */
#include "core/platform/linux/per_user_install.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/platform/linux/desktop_entry_text.h"
#include "core/platform/linux/package_owner.h"
#include "core/storage/whole_file.h"

namespace tallowin {
namespace fs = std::filesystem;

InstallKind install_kind(bool owned_by_package, bool carries_marker) {
  if (owned_by_package) return InstallKind::system;
  return carries_marker ? InstallKind::per_user : InstallKind::other;
}

// An error while looking for the marker counts as no marker, so the program is then `other` unless
// a package owns it.
InstallKind install_kind_of(const fs::path& program, const fs::path& package_lists) {
  std::error_code ignored;
  return install_kind(owned_by_package(program, package_lists),
                      fs::is_regular_file(program.parent_path() / kPerUserMarker, ignored));
}

// Copies the entry line by line, changing only the Exec and TryExec lines. With a program at
// /opt/a/app, "Exec=cmd --new %U" becomes "Exec=", the program as desktop_exec_argument writes it,
// then " --new %U".
std::string per_user_menu_entry(std::string_view packaged, const fs::path& program) {
  std::string entry;
  bool named = false;
  std::size_t start = 0;
  while (start < packaged.size()) {
    // A last line without a newline ends at the text's size; it is still copied, and gains a
    // newline.
    const std::size_t end = std::min(packaged.find('\n', start), packaged.size());
    const std::string_view line = packaged.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("TryExec=")) continue;
    if (line.starts_with("Exec=")) {
      // The packaged command is the line's first word; its arguments stay.
      const std::string_view command = line.substr(5);
      // The arguments keep their leading space. With no space in the command, the offset is its
      // size and the arguments are empty.
      const std::string_view arguments = command.substr(std::min(command.find(' '), command.size()));
      // Only the first Exec line gets a TryExec before it; later ones, such as those of desktop
      // actions, do not repeat the key.
      if (!named) entry += "TryExec=" + desktop_string(program.string()) + '\n';
      named = true;
      entry += "Exec=" + desktop_exec_argument(program.string());
      entry += arguments;
      entry += '\n';
      continue;
    }
    entry += line;
    entry += '\n';
  }
  return entry;
}

namespace {

// "<n>x<n>" with the same positive number twice, as hicolor names its sizes.
bool is_size_folder(std::string_view name) {
  // "48x48" splits into "48" and "48"; "48x32" and "48x48x48" fail the comparison. Refusing an `x`
  // at position 0 also keeps `digits` non-empty for front() below.
  const std::size_t x = name.find('x');
  if (x == 0 || x == std::string_view::npos || name.substr(0, x) != name.substr(x + 1)) return false;
  const std::string_view digits = name.substr(0, x);
  return digits.front() != '0' && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> icon_destination(const fs::path& icon_theme, const fs::path& carried) {
  const std::vector<fs::path> parts(carried.begin(), carried.end());
  // Exactly a folder and a file are accepted, and both must match a fixed shape, so a part such as
  // ".." never gets joined to the theme folder.
  if (parts.size() != 2) return std::nullopt;
  const std::string size = parts[0].string();
  const std::string file = parts[1].string();
  const std::string id(config::kIdentifier);
  const bool fits = (is_size_folder(size) && file == id + ".png") || (size == "scalable" && file == id + ".svg");
  if (!fits) return std::nullopt;
  return icon_theme / size / "apps" / file;
}

namespace {

// One file to be written: its destination and the full bytes it should hold.
struct UserFile {
  fs::path path;
  std::string content;
};

// Nothing means the file is missing or unreadable; an empty file gives an empty string, since
// inserting no characters marks `content` as failed but not `in`.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

Failure menu_failure(const fs::path& path, const std::string& reason) {
  return Failure{"Tallowin could not add itself to the applications menu: " + path.string() + ": " + reason};
}

// The icons carried in `folder`, with where each goes.
Result<std::vector<UserFile>> carried_icons(const fs::path& folder, const fs::path& icon_theme) {
  std::vector<UserFile> icons;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->is_regular_file(error)) continue;
    const auto destination = icon_destination(icon_theme, entry->path().lexically_relative(folder));
    if (!destination) continue;
    auto content = read_file(entry->path());
    if (!content) return menu_failure(entry->path(), "the icon cannot be read.");
    icons.push_back({*destination, std::move(*content)});
  }
  // A missing icons folder is no failure: the install still gets its menu entry.
  if (error && error != std::errc::no_such_file_or_directory) return menu_failure(folder, error.message());
  return icons;
}

}  // namespace

Result<std::size_t> add_to_menu(const fs::path& program, const AppFolders& folders, const fs::path& package_lists) {
  if (install_kind_of(program, package_lists) != InstallKind::per_user) return std::size_t{0};

  // Every icon is read before the first write, so an unreadable one leaves the menu as it was.
  auto files = carried_icons(program.parent_path() / kCarriedIcons, folders.icon_theme());
  if (!files) return Failure{files.error()};
  files->push_back({folders.applications() / (std::string(config::kIdentifier) + ".desktop"),
                    per_user_menu_entry(packaged_menu_entry(), program)});

  std::size_t written = 0;
  for (const UserFile& file : *files) {
    // A missing file reads as nothing, which never equals the content, so it is written. Files
    // already up to date are left untouched, and a repeated run returns 0.
    if (read_file(file.path) == file.content) continue;
    std::error_code error;
    fs::create_directories(file.path.parent_path(), error);
    if (error) return menu_failure(file.path.parent_path(), error.message());
    if (auto replaced = replace_whole_file(file.path, file.content); !replaced)
      return menu_failure(file.path, replaced.error());
    ++written;
  }
  return written;
}

}  // namespace tallowin
