/*
 * Reads, applies and saves two settings files: the start-up settings and the shortcut that opens
 * the window. A change is checked first, then made in the system, and written to its file only
 * once the system has accepted it. The shortcut commands rely on that order, since the file still
 * holds the previous shortcut when a new one is refused. Start-up goes the other way, from the
 * files to the system, and shares register_saved_shortcut with the command that puts an old
 * shortcut back.
 */
#include "core/commands/settings_commands.h"

#include "core/bridge/command_context.h"
#include "core/platform/texts.h"
#include "core/settings/accelerator.h"

namespace tallowin {
namespace {

// Cuts white space from both ends: in "  Ctrl+K \n" the first other character is at 2 and the last
// at 7, so 7 - 2 + 1 = 6 characters remain.
std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  // Text of nothing but spaces has no first position, and substr would throw on npos.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

Json shortcut_state(const std::string& text, bool active) { return Json{{"shortcut", text}, {"active", active}}; }

}  // namespace

void register_saved_shortcut(GlobalShortcuts& shortcuts) {
  if (auto accelerator = parse_accelerator(read_saved_shortcut())) shortcuts.register_shortcut(*accelerator);
}

StartupSettings apply_startup_settings(LaunchAtLogin& launch, GlobalShortcuts& shortcuts) {
  const StartupSettings settings = read_startup_settings();
  (void)(settings.launch_at_login ? launch.enable() : launch.disable());
  register_saved_shortcut(shortcuts);
  return settings;
}

void add_settings_commands(CommandTable& table) {
  table.add({.name = "startup_settings", .handler = [](CommandContext&, const Arguments&) {
               return Outcome::Ok(to_json(read_startup_settings()));
             }});
  table.add({.name = "set_startup_settings",
             .args = {{"settings", ArgType::kObject}},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               // A key that is missing or null passes; only a present value of another type is
               // refused. This runs before the conversion, so a refusal changes nothing.
               for (const char* key : {"launchAtLogin", "startMinimized"}) {
                 auto value = args["settings"].find(key);
                 if (value != args["settings"].end() && !value->is_null() && !value->is_boolean())
                   return Outcome::Fail(std::string("The argument settings.") + key +
                                        " of the command set_startup_settings must be true or false.");
               }
               const StartupSettings settings = startup_settings_from_json(args["settings"]);
               // The launch entry is switched before the file is written, so a switch that fails
               // leaves the saved settings as they were.
               if (auto error = settings.launch_at_login ? ctx.launch.enable() : ctx.launch.disable())
                 return Outcome::Fail(*error);
               if (auto written = write_settings_file("startup.json", startup_settings_text(settings)); !written.ok())
                 return Outcome::Fail(written.error());
               return Outcome::Ok();
             }});
  table.add({.name = "open_shortcut", .handler = [](CommandContext& ctx, const Arguments&) {
               const std::string saved = read_saved_shortcut();
               const auto accelerator = parse_accelerator(saved);
               // Whether it is active is asked of the live registration, not the file: a saved
               // shortcut that does not parse or could not be registered is returned with active
               // false.
               return Outcome::Ok(shortcut_state(saved, accelerator && ctx.shortcuts.is_registered(*accelerator)));
             }});
  table.add({.name = "set_open_shortcut",
             .args = {{"shortcut", ArgType::kString}},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               const std::string text = trim(args["shortcut"].get<std::string>());
               std::optional<Accelerator> accelerator;
               // Empty text means no shortcut. It skips the checks, and the steps below then
               // release the old shortcut, save the empty text and answer with active false.
               if (!text.empty()) {
                 accelerator = parse_accelerator(text);
                 if (!accelerator) return Outcome::Fail("Tallowin can't use " + text + " as a shortcut.");
                 if (!accelerator->has_command_modifier())
                   return Outcome::Fail(std::string(kPlatformTexts.shortcut_needs_modifier));
               }
               // Reached only with text that passed the checks, so a refused text leaves the
               // current shortcut registered.
               ctx.shortcuts.unregister_all();
               if (accelerator && !ctx.shortcuts.register_shortcut(*accelerator)) {
                 // The file has not been written yet, so reading it gives the previous shortcut,
                 // which was released above.
                 register_saved_shortcut(ctx.shortcuts);
                 return Outcome::Fail("Another app is already using " + text + ". Try a different one.");
               }
               if (auto written = write_settings_file("shortcut.json", saved_shortcut_text(text)); !written.ok())
                 return Outcome::Fail(written.error());
               // Any text that gets here was registered just above, so being non-empty is enough
               // to call it active.
               return Outcome::Ok(shortcut_state(text, !text.empty()));
             }});
}

}  // namespace tallowin
