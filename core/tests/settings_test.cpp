/*
 * Covers the settings code at two levels. The first tests call plain functions with fixed input:
 * stored JSON is parsed and written, shortcut text becomes GTK grab text, and program paths are
 * cleaned up and quoted. The fixture tests then drive a running host through HostProcess and look
 * both at its replies and at the files it leaves in a private configuration folder. In those tests
 * the order of calls matters, since later expectations build on the state that earlier commands
 * left behind.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/lifecycle/own_executable.h"
#include "core/platform/linux/desktop_entry_text.h"
#include "core/settings/accelerator.h"
#include "core/settings/settings_files.h"
#include "core/tests/support/host_process.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Missing text, text that is not JSON and JSON that is not an object all give true for both
// settings. A key of the wrong type discards the whole object, not just that key: in the last case
// launchAtLogin is a valid false, yet the result is true because startMinimized is a string.
// Unknown keys such as "other" do no harm.
TEST(SettingsFiles, ReadWithTheirDefaults) {
  struct Case {
    std::optional<std::string> text;
    bool launch, minimized;
  };
  const Case cases[] = {
      {std::nullopt, true, true},
      {"not json", true, true},
      {"[]", true, true},
      {R"({"launchAtLogin": false})", false, true},
      {R"({"launchAtLogin": false, "startMinimized": false, "other": 1})", false, false},
      {R"({"launchAtLogin": false, "startMinimized": "no"})", true, true},
  };
  for (const Case& c : cases) {
    auto settings = parse_startup_settings(c.text);
    EXPECT_EQ(settings.launch_at_login, c.launch) << c.text.value_or("(none)");
    EXPECT_EQ(settings.start_minimized, c.minimized) << c.text.value_or("(none)");
  }
  // The default applies when there is no usable "shortcut" value. An empty string is a stored
  // choice of its own and must not turn back into Ctrl+Alt+S.
  EXPECT_EQ(parse_saved_shortcut(std::nullopt), "Ctrl+Alt+S");
  EXPECT_EQ(parse_saved_shortcut("{"), "Ctrl+Alt+S");
  EXPECT_EQ(parse_saved_shortcut(R"({"other": "x"})"), "Ctrl+Alt+S");
  EXPECT_EQ(parse_saved_shortcut(R"({"shortcut": ""})"), "");
  EXPECT_EQ(parse_saved_shortcut(R"({"shortcut": "Alt+F5"})"), "Alt+F5");
}

// The exact text matters here: two-space indentation, this key order and no newline at the end. A
// formatting change fails the test even if the JSON still means the same.
TEST(SettingsFiles, WrittenByteForByte) {
  EXPECT_EQ(startup_settings_text({false, true}), "{\n  \"launchAtLogin\": false,\n  \"startMinimized\": true\n}");
  EXPECT_EQ(saved_shortcut_text("Ctrl+Alt+S"), "{\n  \"shortcut\": \"Ctrl+Alt+S\"\n}");
}

TEST(Accelerators, ParseWhatTheSettingsScreenWrites) {
  struct Case {
    const char* text;
    const char* grab;  // nullptr: does not parse
  };
  // Modifier and key names are matched without regard to case, as "control+alt+pagedown" shows,
  // and a letter comes out in lower case. The key has to be the last part, so "S+Ctrl" fails, as
  // does a text with no key at all. F12 parses without a modifier, because requiring one is a
  // separate check.
  const Case cases[] = {
      {"Ctrl+Alt+S", "<Ctrl><Alt>s"},
      {"Ctrl+Shift+5", "<Ctrl><Shift>5"},
      {"Super+F5", "<Super>F5"},
      {"Alt+ArrowUp", "<Alt>Up"},
      {"Ctrl+Space", "<Ctrl>space"},
      {"control+alt+pagedown", "<Ctrl><Alt>Page_Down"},
      {"F12", "F12"},
      {"Ctrl+Alt+", nullptr},
      {"", nullptr},
      {"Ctrl+Hyper+S", nullptr},
      {"Ctrl+F25", nullptr},
      {"Ctrl+Alt+SS", nullptr},
      {"S+Ctrl", nullptr},
  };
  for (const Case& c : cases) {
    auto accelerator = parse_accelerator(c.text);
    if (!c.grab) {
      EXPECT_FALSE(accelerator) << c.text;
    } else {
      ASSERT_TRUE(accelerator) << c.text;
      EXPECT_EQ(accelerator->grab_text(), c.grab) << c.text;
    }
  }
  // Parsing succeeds for Shift+S, which is why the result can be dereferenced here. Shift by
  // itself does not count as a command modifier, and that is what set_open_shortcut later refuses.
  EXPECT_FALSE(parse_accelerator("Shift+S")->has_command_modifier());
}

// The codes the Settings screen records for keys other than letters and
// digits: each one must parse, and to a key name X knows.
TEST(Accelerators, EveryRecordableKeyHasAnXKeyName) {
  const char* codes[] = {
      "Backquote",
      "Backslash",
      "BracketLeft",
      "BracketRight",
      "Comma",
      "Equal",
      "IntlBackslash",
      "IntlRo",
      "IntlYen",
      "Minus",
      "Period",
      "Quote",
      "Semicolon",
      "Slash",
      "Backspace",
      "CapsLock",
      "ContextMenu",
      "Enter",
      "Space",
      "Tab",
      "Convert",
      "NonConvert",
      "KanaMode",
      "Delete",
      "End",
      "Help",
      "Home",
      "Insert",
      "PageDown",
      "PageUp",
      "ArrowDown",
      "ArrowLeft",
      "ArrowRight",
      "ArrowUp",
      "NumLock",
      "Numpad0",
      "Numpad1",
      "Numpad2",
      "Numpad3",
      "Numpad4",
      "Numpad5",
      "Numpad6",
      "Numpad7",
      "Numpad8",
      "Numpad9",
      "NumpadAdd",
      "NumpadComma",
      "NumpadDecimal",
      "NumpadDivide",
      "NumpadEnter",
      "NumpadEqual",
      "NumpadMultiply",
      "NumpadSubtract",
      "Escape",
      "F1",
      "F13",
      "F24",
      "PrintScreen",
      "ScrollLock",
      "Pause",
      "AudioVolumeMute",
      "AudioVolumeDown",
      "AudioVolumeUp",
      "MediaPlayPause",
      "MediaStop",
      "MediaTrackNext",
      "MediaTrackPrevious",
      "MediaSelect",
      "LaunchMail",
      "LaunchApp1",
      "LaunchApp2",
      "BrowserBack",
      "BrowserForward",
      "BrowserHome",
      "BrowserRefresh",
      "BrowserSearch",
      "BrowserStop",
      "BrowserFavorites",
      "Eject",
      "Sleep",
      "WakeUp",
      "Power",
  };
  for (const char* code : codes) {
    auto accelerator = parse_accelerator(std::string("Ctrl+Alt+") + code);
    // Stops at the first code that does not parse, because the next check reads the key through
    // the optional. GDK answers GDK_KEY_VoidSymbol for a name it does not know, so that value
    // marks a bad translation.
    ASSERT_TRUE(accelerator) << code;
    // The grab goes through GTK's accelerator parser, which reads X key names.
    EXPECT_NE(gdk_keyval_from_name(accelerator->key.c_str()), static_cast<guint>(GDK_KEY_VoidSymbol))
        << code << " → " << accelerator->key;
  }
  // Spot checks on the translated names: the main keyboard's Minus becomes "minus", while a numpad
  // digit keeps its own KP_ name instead of turning into a plain 7.
  EXPECT_EQ(parse_accelerator("Ctrl+Minus")->grab_text(), "<Ctrl>minus");
  EXPECT_EQ(parse_accelerator("Super+Numpad7")->grab_text(), "<Super>KP_7");
  EXPECT_FALSE(parse_accelerator("Ctrl+Fn"));
  EXPECT_FALSE(parse_accelerator("Ctrl+NumpadParenLeft"));
}

// Linux appends " (deleted)" to the target of /proc/self/exe once the running file has been
// unlinked, as happens when a new version replaces it. The suffix has to go, or the path would
// name a file that does not exist.
TEST(OwnExecutable, AReplacedProgramFileIsNamedByItsPath) {
  EXPECT_EQ(executable_from_link("/opt/tallowin/tallowin (deleted)"), fs::path("/opt/tallowin/tallowin"));
  EXPECT_EQ(executable_from_link("/opt/tallowin/tallowin"), fs::path("/opt/tallowin/tallowin"));
  EXPECT_FALSE(own_executable().empty());
}

TEST(Autostart, ExecArgumentsAreQuotedForDesktopEntries) {
  EXPECT_EQ(desktop_exec_argument("/opt/tallowin/tallowin"), "\"/opt/tallowin/tallowin\"");
  // Two layers of escaping add up. Quoting puts a backslash before $, ", ` and \, and the desktop
  // entry's string rules then double each backslash. So $ ends up with two backslashes before it,
  // and a single backslash becomes four. A percent sign is doubled instead, because % starts a
  // field code in Exec lines.
  EXPECT_EQ(desktop_exec_argument("/home/a b/100%/$x\"`\\"), R"("/home/a b/100%%/\\$x\\"\\`\\\\")");
  // Control characters are escaped, so the entry keeps one line per key.
  EXPECT_EQ(desktop_exec_argument("/home/a\nb\tc"), R"("/home/a\nb\tc")");
}

// Gives a test its own configuration folder and a way to start hosts that use it. The host lives
// in the test body, so it has exited by the time TearDown removes the folder.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Ids are reused, so a
    // folder left by an earlier run is removed first; otherwise its files would replace the
    // defaults the tests expect.
    config_ = fs::temp_directory_path() / ("settings-test-" + std::to_string(getpid()));
    fs::remove_all(config_);
  }
  void TearDown() override { fs::remove_all(config_); }
  // The second variable lists a grab that the host must treat as belonging to another app. The
  // refusal of Ctrl+Alt+T further down depends on it.
  std::unique_ptr<testing::HostProcess> host() {
    return std::make_unique<testing::HostProcess>(std::map<std::string, std::string>{
        {"XDG_CONFIG_HOME", config_.string()}, {"TALLOWIN_HOST_TAKEN_SHORTCUTS", "<Ctrl><Alt>t"}});
  }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison with the expected text.
  std::string file(const char* name) {
    std::ifstream in(config_ / "com.brackwen.tallowin" / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path config_;
};

TEST_F(SettingsCommandsTest, StartupSettingsFollowTheLaunchEntry) {
  auto h = host();
  EXPECT_EQ(h->call("startup_settings")["ok"], (json{{"launchAtLogin", true}, {"startMinimized", true}}));
  // Only startMinimized is sent. The file checked next must still hold launchAtLogin as true, so a
  // key left out keeps its current value.
  EXPECT_EQ(h->call("set_startup_settings", {{"settings", {{"startMinimized", false}}}})["ok"], nullptr);
  EXPECT_EQ(file("startup.json"), "{\n  \"launchAtLogin\": true,\n  \"startMinimized\": false\n}");
  std::ifstream entry(config_ / "autostart" / "tallowin.desktop");
  const std::string text(std::istreambuf_iterator<char>(entry), {});
  EXPECT_NE(text.find("Name=Tallowin\n"), std::string::npos);
  // The closing quote before --autostart shows that the path is quoted as one argument and the
  // flag stands outside it.
  EXPECT_NE(text.find("tallowin-host\" --autostart\n"), std::string::npos) << text;

  // A wrongly typed value is refused like any wrongly typed argument, and changes nothing.
  EXPECT_EQ(h->call("set_startup_settings", {{"settings", {{"launchAtLogin", "no"}}}})["err"],
            "The argument settings.launchAtLogin of the command set_startup_settings must be true or false.");
  EXPECT_TRUE(fs::exists(config_ / "autostart" / "tallowin.desktop"));

  EXPECT_EQ(h->call("set_startup_settings", {{"settings", {{"launchAtLogin", false}, {"startMinimized", true}}}})["ok"],
            nullptr);
  // Turning launchAtLogin off removes the desktop entry itself; the reply below must then agree
  // with the file system.
  EXPECT_FALSE(fs::exists(config_ / "autostart" / "tallowin.desktop"));
  EXPECT_EQ(h->call("startup_settings")["ok"], (json{{"launchAtLogin", false}, {"startMinimized", true}}));

  // A write the file system refuses answers in the file system's words.
  fs::create_directories(config_ / "com.brackwen.tallowin" / "startup.json.new");
  // The directory created above occupies the name startup.json.new. A directory cannot be opened
  // for writing, which gives EISDIR and this text.
  EXPECT_EQ(h->call("set_startup_settings", {{"settings", {{"launchAtLogin", false}}}})["err"], "Is a directory");
}

TEST_F(SettingsCommandsTest, OpenShortcutChecksBeforeItChangesAnything) {
  auto h = host();
  // With nothing stored, the default shortcut is reported but is not active until it has been set.
  EXPECT_EQ(h->call("open_shortcut")["ok"], (json{{"shortcut", "Ctrl+Alt+S"}, {"active", false}}));
  // Spaces around the text are trimmed before the shortcut is taken and reported.
  EXPECT_EQ(h->call("set_open_shortcut", {{"shortcut", "  Ctrl+Alt+K "}})["ok"],
            (json{{"shortcut", "Ctrl+Alt+K"}, {"active", true}}));
  EXPECT_EQ(h->call("open_shortcut")["ok"], (json{{"shortcut", "Ctrl+Alt+K"}, {"active", true}}));

  struct Case {
    const char* shortcut;
    const char* error;
  };
  // One case for each reason to refuse: the text does not parse, Shift is the only modifier, and
  // the combination is taken according to the variable set in host().
  const Case refused[] = {
      {"Ctrl+Alt+", "Tallowin can't use Ctrl+Alt+ as a shortcut."},
      {"Shift+S", "Include Ctrl, Alt or the Super key in the shortcut."},
      {"Ctrl+Alt+T", "Another app is already using Ctrl+Alt+T. Try a different one."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(h->call("set_open_shortcut", {{"shortcut", c.shortcut}})["err"], c.error) << c.shortcut;
    // Ctrl+Alt+K has to stay active after a refusal, so the old grab may not be given up before
    // the new one has succeeded.
    EXPECT_EQ(h->call("open_shortcut")["ok"], (json{{"shortcut", "Ctrl+Alt+K"}, {"active", true}})) << c.shortcut;
  }
  // Empty text is accepted and turns the shortcut off. It is stored as an empty string, which
  // parse_saved_shortcut keeps apart from a missing file.
  EXPECT_EQ(h->call("set_open_shortcut", {{"shortcut", ""}})["ok"], (json{{"shortcut", ""}, {"active", false}}));
  EXPECT_EQ(file("shortcut.json"), "{\n  \"shortcut\": \"\"\n}");
}

}  // namespace
}  // namespace tallowin
