#include "vault/vault_commands.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/bridge/command_context.h"
#include "core/bridge/dispatcher.h"
#include "vault/attachments.h"
#include "vault/vault_file.h"
#include "vault/write_request.h"

namespace tallowin::vault {
namespace {

namespace fs = std::filesystem;

const FileFilter kVaultFilter{"Tallowin Vault", {"vault"}};

// Paths go to the page as text; invalid UTF-8 becomes U+FFFD.
Json path_text(const fs::path& path) {
  // GLib returns a newly allocated string, so the text is copied into the Json before it is freed.
  gchar* valid = g_utf8_make_valid(path.c_str(), -1);
  Json text = std::string(valid);
  g_free(valid);
  return text;
}

// Reads the argument as a string without a check of its own, relying on the kString rule under
// which the commands are registered.
fs::path path_arg(const Arguments& args) { return fs::path(args["path"].get<std::string>()); }

// A dot counts unless it is the first character: "plans.db" has an extension, while "plans" and
// ".plans" have none and get ".vault" added.
bool has_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0;
}

// The dialog asks before it hands back a file that exists, but only about
// the name it saw: a name that still needs the extension must not replace a
// file nobody was asked about.
Result<fs::path> with_extension(fs::path chosen) {
  if (has_extension(chosen)) return chosen;
  chosen += ".vault";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(chosen, ec)))
    return Failure{"A Vault with that name already exists. Choose another name."};
  return chosen;
}

Outcome create_at(const fs::path& chosen) {
  auto path = with_extension(chosen);
  if (!path.ok()) return Outcome::Fail(path.error());
  if (auto status = create_vault_file(*path); !status.ok()) return Outcome::Fail(status.error());
  return Outcome::Ok(path_text(*path));
}

// Makes `folder` readable by its owner alone when it does not exist yet; the
// folders of a Vault's attachments are as private as the Vault file.
bool make_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

// Copies `file` to `target`, which must not exist yet, readable by its owner alone.
bool copy_private(const fs::path& file, const fs::path& target) {
  std::error_code ec;
  if (!fs::copy_file(file, target, fs::copy_options::none, ec)) return false;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return true;
}

// Opens the file only to learn whether it is a usable Vault; the handle is closed again and the
// page gets just the path.
Outcome pick_at(const fs::path& chosen) {
  if (auto db = open_vault(chosen); !db.ok()) return Outcome::Fail(db.error());
  return Outcome::Ok(path_text(chosen));
}

void create(CommandContext& ctx, const Arguments&, Complete complete) {
  ctx.dialogs.save_file("Create a Vault file", "My Vault.vault", kVaultFilter,
                        [&ctx, complete](std::optional<fs::path> chosen) {
                          if (!chosen) return complete(Outcome::Ok());
                          // The path is copied into the job, because the callback's own argument
                          // is gone by the time a worker runs it. ctx is held by reference and
                          // must outlive both the dialog and the job.
                          complete_on_workers(ctx, complete, [chosen = *chosen] { return create_at(chosen); });
                        });
}

void pick(CommandContext& ctx, const Arguments&, Complete complete) {
  ctx.dialogs.open_file("Open a Vault file", kVaultFilter, [&ctx, complete](std::optional<fs::path> chosen) {
    if (!chosen) return complete(Outcome::Ok());
    complete_on_workers(ctx, complete, [chosen = *chosen] { return pick_at(chosen); });
  });
}

Outcome read(CommandContext&, const Arguments& args) {
  auto db = open_vault(path_arg(args));
  if (!db.ok()) return Outcome::Fail(db.error());
  auto text = read_vault_json(*db);
  if (!text.ok()) return Outcome::Fail(text.error());
  return Outcome::JsonText(std::move(text).value());
}

Outcome save(const fs::path& path, const VaultData& data) { return Outcome::From(save_vault_file(path, data)); }

// The shape is checked before the file is touched.
Outcome write(CommandContext&, const Arguments& args) {
  auto data = vault_data_from_json(args["data"]);
  if (!data.ok()) {
    if (data.error() == kCellTooDeep || data.error() == kColumnTooDeep) return Outcome::Fail(data.error());
    return Outcome::Fail("The argument data of the command vault_write must be a Vault: " + data.error() + ".");
  }
  return save(path_arg(args), *data);
}

// The page's save as it sent it, read without building JSON values.
std::optional<Outcome> write_text(CommandContext&, std::string_view json) {
  auto request = read_write_request(json);
  if (!request) return std::nullopt;
  return save(request->path, request->data);
}

// Compares the paths after links and ".." are resolved. If either cannot be resolved, the folders
// count as different and the file is copied.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// Copies the chosen files into the table's attachments folder beside the Vault.
Outcome attach_files(const fs::path& vault, const std::string& table, const std::vector<fs::path>& chosen) {
  if (auto db = open_vault(vault); !db.ok()) return Outcome::Fail(db.error());
  const std::string folder_name = attachment_folder_name(table);
  const fs::path vault_folder = vault.parent_path();
  if (vault_folder.empty()) return Outcome::Fail("Could not find the Vault's folder.");
  const fs::path table_folder = vault_folder / "attachments" / folder_name;
  if (!make_private_folder(vault_folder / "attachments") || !make_private_folder(table_folder))
    return Outcome::Fail("Could not create the attachments folder.");

  Json references = Json::array();
  for (const fs::path& file : chosen) {
    std::string target = file.filename().string();
    if (!same_folder(file.parent_path(), table_folder)) {
      target = free_copy_name(target, [&](const std::string& name) {
        std::error_code e;
        return fs::exists(fs::symlink_status(table_folder / name, e));
      });
      if (!copy_private(file, table_folder / target))
        return Outcome::Fail("Could not copy \"" + file.string() + "\" into the attachments folder.");
    }
    references.push_back(path_text(fs::path("attachments") / folder_name / target).get<std::string>());
  }
  return Outcome::Ok(std::move(references));
}

void attach(CommandContext& ctx, const Arguments& args, Complete complete) {
  ctx.dialogs.open_files(
      "Attach files", [&ctx, complete, vault = path_arg(args),
                       table = args["table"].get<std::string>()](std::optional<std::vector<fs::path>> chosen) {
        if (!chosen) return complete(Outcome::Ok());
        complete_on_workers(ctx, complete,
                            [vault, table, chosen = std::move(*chosen)] { return attach_files(vault, table, chosen); });
      });
}

// The file an attachment reference names, once `path` has opened as a Vault:
// the commands on attachments reach only what is beside a Vault.
Result<fs::path> attached_file(const Arguments& args) {
  if (auto db = open_vault(path_arg(args)); !db.ok()) return Failure{db.error()};
  return resolve_attachment(path_arg(args), args["file"].get<std::string>());
}

Outcome preview(CommandContext&, const Arguments& args) {
  auto file = attached_file(args);
  if (!file.ok()) return Outcome::Fail(file.error());
  auto type = preview_media_type(file->filename().string());
  if (!type) return Outcome::Fail("That file is not an image.");
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  if (ec) return Outcome::Fail("Could not read that file.");
  if (size > kMaxPreviewBytes) return Outcome::Fail("That image is too large to preview.");
  std::ifstream in(*file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return Outcome::Fail("Could not read that file.");
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string url = "data:" + *type + ";base64," + base64;
  g_free(base64);
  return Outcome::Ok(std::move(url));
}

Outcome open_attachment(CommandContext& ctx, const Arguments& args) {
  auto file = attached_file(args);
  if (!file.ok()) return Outcome::Fail(file.error());
  if (ctx.files.open(*file)) return Outcome::Fail("Could not open that file.");
  return Outcome::Ok();
}

Outcome reveal_attachment(CommandContext& ctx, const Arguments& args) {
  auto file = attached_file(args);
  if (!file.ok()) return Outcome::Fail(file.error());
  if (ctx.files.show_in_folder(*file)) return Outcome::Fail("Could not show that file in its folder.");
  return Outcome::Ok();
}

// Copies what the attachments folder beside `from` holds into the one beside
// `to`, leaving files already there as they are; whether all of it came.
bool copy_attachments(const fs::path& from, const fs::path& to) {
  const fs::path source = from.parent_path() / "attachments";
  const fs::path target = to.parent_path() / "attachments";
  std::error_code ec;
  if (!fs::is_directory(source, ec) || same_folder(source.parent_path(), target.parent_path())) return true;
  if (!make_private_folder(target)) return false;
  bool all = true;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path copy = target / fs::relative(it->path(), source, ec);
    if (ec) break;
    if (it->is_directory(ec)) {
      all = make_private_folder(copy) && all;
    } else if (!fs::exists(fs::symlink_status(copy, ec))) {
      all = copy_private(it->path(), copy) && all;
    }
  }
  return all && !ec;
}

// A new, empty Vault at `chosen` for a copy of the one at `from`, with its
// attachments beside it; the page then saves its working copy there.
Outcome copy_at(const fs::path& from, const fs::path& chosen) {
  auto path = with_extension(chosen);
  if (!path.ok()) return Outcome::Fail(path.error());
  std::error_code ec;
  if (fs::equivalent(from, *path, ec))
    return Outcome::Fail("That is the Vault file you have open. Choose another name for the copy.");
  if (auto status = create_vault_file(*path); !status.ok()) return Outcome::Fail(status.error());
  Json result = {{"path", path_text(*path)}, {"attachments", copy_attachments(from, *path)}};
  return Outcome::Ok(std::move(result));
}

void save_copy(CommandContext& ctx, const Arguments& args, Complete complete) {
  const fs::path from = path_arg(args);
  const std::string proposed = (from.has_stem() ? from.stem().string() : std::string("My Vault")) + " copy.vault";
  ctx.dialogs.save_file(
      "Save a copy of your Vault", proposed, kVaultFilter, [&ctx, complete, from](std::optional<fs::path> chosen) {
        if (!chosen) return complete(Outcome::Ok());
        complete_on_workers(ctx, complete, [from, chosen = *chosen] { return copy_at(from, chosen); });
      });
}

}  // namespace

void add_vault_commands(CommandTable& table) {
  const ArgRule path{"path", ArgType::kString};
  const ArgRule file{"file", ArgType::kString};
  auto add = [&](const char* name, std::vector<ArgRule> args, CommandHandler handler) {
    table.add({.name = name, .thread = CommandThread::kWorker, .args = std::move(args), .handler = std::move(handler)});
  };
  // The dialogs open on the main thread and hold no thread while they are
  // open; what follows the user's answer runs on the worker pool.
  auto add_dialog = [&](const char* name, std::vector<ArgRule> args, CommandStarter start) {
    table.add({.name = name, .thread = CommandThread::kMain, .args = std::move(args), .start = std::move(start)});
  };
  add_dialog("vault_create", {}, create);
  add_dialog("vault_pick", {}, pick);
  add_dialog("vault_attach", {path, {"table", ArgType::kString}}, attach);
  add_dialog("vault_save_copy", {path}, save_copy);
  add("vault_read", {path}, read);
  table.add({.name = "vault_write",
             .thread = CommandThread::kWorker,
             .args = {path, {"data", ArgType::kObject}},
             .handler = write,
             .text_handler = write_text});
  add("vault_attachment_preview", {path, file}, preview);
  add("vault_open_attachment", {path, file}, open_attachment);
  add("vault_reveal_attachment", {path, file}, reveal_attachment);
}

}  // namespace tallowin::vault
