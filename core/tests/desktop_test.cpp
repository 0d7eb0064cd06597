// The tray badge, notifications and the close guard: SipHash, the picture
// cache and notification files, the badge rules, the tray's "Quit", and the
// commands through the dispatcher with the platform fakes.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "core/bridge/dispatcher.h"
#include "core/commands/core_commands.h"
#include "core/desktop/badge.h"
#include "core/desktop/notification_art.h"
#include "core/desktop/notification_files.h"
#include "core/desktop/siphash.h"
#include "core/desktop/tray_actions.h"
#include "core/platform/linux/libnotify_notifier.h"
#include "core/tests/support/host_process.h"
#include "core/tests/support/temp_folder.h"
#include "core/tests/support/test_context.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;

// Builds a new table on each call, so a test can keep its own beside its dispatcher.
CommandTable core_commands() {
  CommandTable table;
  add_core_commands(table);
  return table;
}
using testing::TempFolder;
using testing::TestContext;
using Env = std::map<std::string, std::string>;

// The bytes 0, 1, 2 and so on, n of them. Values past 255 would wrap round to 0, but the longest
// message asked for here is 63 bytes.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// From the SipHash reference implementation (github.com/veorq/SipHash):
// messages 00 01 02 … of the given length.
TEST(SipHash, MatchesTheReferenceVectors) {
  // SipHash-2-4 with the key 00 01 … 0f (vectors.h, and the paper's appendix A for length 15).
  const SipKey counting{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  // The key's bytes are read as two little-endian words, so 00 to 07 become 0x0706050403020100.
  // The lengths cover an empty message, one full block of 8 bytes with 7 left over, and seven full
  // blocks with 7 left over.
  EXPECT_EQ(siphash(2, 4, counting, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(siphash(2, 4, counting, counting_bytes(15)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash(2, 4, counting, counting_bytes(63)), 0x958a324ceb064572ULL);

  // SipHash-1-3 with both keys 0, lengths around every block edge.
  const std::pair<std::size_t, std::uint64_t> sip13[] = {
      {0, 0xd1fba762150c532cULL},  {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},
      {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL},
      {16, 0x8972188433a5c5b7ULL}, {31, 0x169739443111d49bULL}, {63, 0x385d3e39e5f37359ULL},
  };
  for (const auto& [length, expected] : sip13)
    EXPECT_EQ(siphash13({}, counting_bytes(length)), expected) << "length " << length;
}

// A service that reads markup would turn a message into links and images, so all five special
// characters become entities. A service that does not would show those entities as they are, so it
// must get the text unchanged.
TEST(NotificationBody, EscapedOnlyForServicesThatReadMarkup) {
  const std::string text = R"(<a href="https://x.example">look</a> & <img src=x> 'quoted')";
  EXPECT_EQ(notification_body(text, true),
            "&lt;a href=&quot;https://x.example&quot;&gt;look&lt;/a&gt; &amp; &lt;img src=x&gt; &apos;quoted&apos;");
  EXPECT_EQ(notification_body(text, false), text);
}

TEST(PictureCache, NamesAPictureByTheHashOfItsLengthAndBytes) {
  // The hashed input built by hand: the length 3 as eight little-endian bytes, then the picture
  // itself.
  std::vector<std::uint8_t> prefixed = {3, 0, 0, 0, 0, 0, 0, 0, 'p', 'n', 'g'};
  // Room for 16 hex digits and the closing null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(siphash13({}, prefixed)));
  const std::vector<std::uint8_t> png = {'p', 'n', 'g'};
  EXPECT_EQ(picture_file_name(png), std::string(hex) + ".png");
  // 16 digits and the four characters of ".png". The zero padding in the format keeps this length
  // even for a hash that starts with zeros.
  EXPECT_EQ(picture_file_name(png).size(), 20u);
}

// Gives each test a folder of its own and one fixed moment to measure ages from.
class NotificationFilesTest : public ::testing::Test {
 protected:
  // Counts the entries of the people folder. When it cannot be opened, the form with an error code
  // gives the end iterator, so the count is 0 and nothing is thrown.
  std::size_t people() const {
    std::error_code ec;
    return std::distance(fs::directory_iterator(folder_ / "people", ec), fs::directory_iterator());
  }
  TempFolder folder_{"notification"};
  // Passed in as the current time, so ages in a test do not depend on how long it runs.
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(NotificationFilesTest, OneFilePerPictureOldOnesGoWhenANewOneComesAndLargeOnesAreLeftOut) {
  const std::string picture = "iVBORw0KGgo=";  // the PNG signature
  const auto first = store_person_picture(folder_.path(), picture, now_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(),
            picture_file_name(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  // The same bytes give the same name, so storing them again returns the same path and adds no
  // file.
  EXPECT_EQ(store_person_picture(folder_.path(), picture, now_), first);
  EXPECT_EQ(people(), 1u);

  // A picture older than a day goes when the next new picture is written,
  // one just younger stays.
  std::ofstream(folder_ / "people/old.png") << "x";
  std::ofstream(folder_ / "people/young.png") << "x";
  // Ages are set against the same now_ that the store is given: old.png is one second past the
  // lifetime, young.png a minute short of it.
  fs::last_write_time(folder_ / "people/old.png", now_ - kPictureLifetime - std::chrono::seconds(1));
  fs::last_write_time(folder_ / "people/young.png", now_ - kPictureLifetime + std::chrono::seconds(60));
  EXPECT_EQ(store_person_picture(folder_.path(), picture, now_), first);  // not new: nothing removed
  EXPECT_TRUE(fs::exists(folder_ / "people/old.png"));
  // "AAEC" decodes to the bytes 00 01 02, which are not in the cache yet, so this call writes a
  // file and clears out the old one.
  EXPECT_TRUE(store_person_picture(folder_.path(), "AAEC", now_));
  EXPECT_FALSE(fs::exists(folder_ / "people/old.png"));
  EXPECT_TRUE(fs::exists(folder_ / "people/young.png"));
  // The first picture, young.png and the new one.
  EXPECT_EQ(people(), 3u);

  // 2 MiB is the limit; text that is not standard Base64 is left out.
  const std::string at_limit((kPictureLimit / 3 + 1) * 4 - 4, 'A');                       // 2097150 bytes
  // kPictureLimit / 3 rounds down to 699050 groups of three bytes, so at_limit holds 699050 * 4 =
  // 2796200 letters. The last group then adds two bytes, which lands exactly on the limit, or
  // three, which is one too many.
  EXPECT_TRUE(store_person_picture(folder_.path(), at_limit + "AAA=", now_));             // 2097152 bytes
  EXPECT_FALSE(store_person_picture(folder_.path(), at_limit + "AAAA", now_));            // 2097153 bytes
  EXPECT_FALSE(store_person_picture(folder_.path(), std::string(4'000'000, 'A'), now_));  // a 3 MB picture
  // In turn: padding left out, padding in the middle, a space, the URL alphabet, and no text.
  // Empty text does decode, to no bytes, but it makes no picture either.
  for (const char* bad : {"AAE", "AA==AA==", "AA E", "AA-_", ""})
    EXPECT_FALSE(store_person_picture(folder_.path(), bad, now_)) << bad;
  // Only the picture of exactly the limit was added; the refused ones left no file behind.
  EXPECT_EQ(people(), 4u);
}

TEST_F(NotificationFilesTest, ImagesAreWrittenOnceAndRewrittenWhenTheirSizeDiffers) {
  // Neither "deep" nor the folder inside it exists yet, so both have to be created on the way.
  const auto images = ensure_notification_images(folder_ / "deep/notification");
  ASSERT_TRUE(images.logo && images.banner);
  EXPECT_EQ(fs::file_size(*images.logo), notification_logo_png().size());
  EXPECT_EQ(fs::file_size(*images.banner), notification_banner_png().size());

  // A file of the same size is kept as it is; another size is replaced.
  std::string same(notification_logo_png().size(), 'x');
  // The new logo has the right size but the wrong content, and it survives below because only
  // sizes are compared. Each temporary stream closes at the end of its statement, so the bytes are
  // in the files before their sizes are read.
  std::ofstream(*images.logo, std::ios::binary) << same;
  std::ofstream(*images.banner, std::ios::binary) << "short";
  ensure_notification_images(folder_ / "deep/notification");
  std::ifstream logo(*images.logo, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logo), {}), same);
  EXPECT_EQ(fs::file_size(*images.banner), notification_banner_png().size());

  // Without a folder there are no images at all.
  std::ofstream(folder_ / "file") << "x";
  // "file" is a plain file, so no folder can be made beneath it, and the call answers with no
  // images instead of throwing.
  const auto none = ensure_notification_images(folder_ / "file/notification");
  EXPECT_FALSE(none.logo || none.banner);
}

TEST_F(NotificationFilesTest, ReminderTargetsMakeRemindersAndPicturesComeFromTheCache) {
  // The one call with a picture, a reminder's target and a folder, so every part of the content is
  // filled in.
  const auto content = prepare_notification(
      {.title = "Ana", .body = "Hello", .target = "desk:tasks:7", .picture = "iVBORw0KGgo="}, folder_.path(), now_);
  EXPECT_TRUE(content.reminder);
  EXPECT_EQ(content.logo, folder_ / "logo.png");
  EXPECT_EQ(content.banner, folder_ / "banner.png");
  ASSERT_TRUE(content.picture);
  EXPECT_EQ(content.picture->parent_path(), folder_ / "people");

  // Other kinds of target and an empty one make ordinary notifications, and so does "Desk:tasks",
  // close as it comes.
  for (const char* target : {"chat:c1:m1", "local:abc", "Desk:tasks", ""})
    EXPECT_FALSE(prepare_notification({.title = "t", .body = "b", .target = target}, folder_.path(), now_).reminder);
  // With no folder there is nowhere to keep the images, but the notification is still prepared,
  // only without a logo.
  EXPECT_FALSE(prepare_notification({.title = "t", .body = "b"}, std::nullopt, now_).logo);
}

// An image is used only when the count is above 0 and the list is complete and fits in bytes. A
// list one number short, or one holding 256, falls back to no custom image instead of failing, and
// the tooltip still gives the count. The last row holds the largest 32-bit count.
TEST(Badge, ChoosesTheImageAndTooltip) {
  const Json image(std::vector<int>(kBadgeBytes, 200));
  const Json short_image(std::vector<int>(kBadgeBytes - 1, 200));
  Json out_of_range = image;
  out_of_range[5] = 256;
  struct Case {
    std::uint32_t count;
    Json icon;
    bool custom_image;
    const char* tooltip;
  } cases[] = {
      {0, nullptr, false, "Tallowin"},
      {0, image, false, "Tallowin"},  // a count of 0 clears the badge
      {1, image, true, "Tallowin - 1 unread"},
      {2, image, true, "Tallowin - 2 unread"},
      {12, image, true, "Tallowin - 12 unread"},
      {3, short_image, false, "Tallowin - 3 unread"},
      {3, out_of_range, false, "Tallowin - 3 unread"},
      {5, nullptr, false, "Tallowin - 5 unread"},
      {4294967295u, image, true, "Tallowin - 4294967295 unread"},
  };
  for (const auto& c : cases) {
    const BadgeLook look = badge_look(c.count, c.icon);
    EXPECT_EQ(look.pixels.has_value(), c.custom_image) << c.count;
    if (look.pixels) {
      EXPECT_EQ(*look.pixels, Bytes(kBadgeBytes, 200));
    }
    EXPECT_EQ(look.tooltip, c.tooltip);
  }
}

// With unsaved work, "Quit" shows the window and sends quit-requested, leaving the decision to the
// page, and does not exit. Without it, the program exits with code 0, and neither shows the window
// nor sends an event. Each pass has a fresh context, so the counts start at 0.
TEST(TrayQuit, AsksThePageWhenWorkIsUnsavedAndOtherwiseExits) {
  for (bool unsaved : {false, true}) {
    TestContext t;
    t.state.unsaved_changes.value = unsaved;
    tray_actions(t.state.unsaved_changes, t.window, t.events).quit();
    EXPECT_EQ(t.window.shown, unsaved ? 1 : 0);
    EXPECT_EQ(t.window.exits, unsaved ? std::vector<int>{} : std::vector<int>{0});
    EXPECT_EQ(t.events.events.size(), unsaved ? 1u : 0u);
    if (unsaved) {
      EXPECT_EQ(t.events.events[0], (std::pair<std::string, Json>{"quit-requested", nullptr}));
    }
  }
}

// Runs the real core commands through a dispatcher, against a context that records what reaches
// the tray, window, notifier and launcher. The members are built in the order they are declared,
// so dispatcher_ must stay below the table and context it is given.
class DesktopCommandsTest : public ::testing::Test {
 protected:
  DesktopCommandsTest() {
    // t_ is already built at this point, so the variable reaches only what reads the environment
    // later, as notify does when it picks its folder.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // The badge command needs a tray that has been created; without this step it would fail as in
    // TrayBadgeBeforeTheTrayExists.
    t_.tray.create(tray_actions(t_.state.unsaved_changes, t_.window, t_.events));
  }
  // The variable belongs to the whole process, so it is cleared to keep later tests from picking
  // up this folder.
  ~DesktopCommandsTest() override { unsetenv("XDG_DATA_HOME"); }

  // Sends one command and runs the main thread's tasks until its outcome is in, since a command
  // may finish on another thread. The callback writes to a local variable, so this must not return
  // any earlier.
  Outcome call(std::string_view name, Json args) {
    std::optional<Outcome> result;
    dispatcher_.dispatch(name, std::move(args), [&](Outcome o) { result = std::move(o); });
    t_.main_thread.run_until([&] { return result.has_value(); });
    return *result;
  }

  TempFolder data_{"desktop-commands"};
  TestContext t_;
  CommandTable table_ = core_commands();
  Dispatcher dispatcher_{table_, t_.context};
};

TEST_F(DesktopCommandsTest, TrayBadgeSetsImageTooltipAndLauncherCount) {
  Json icon = Json::array();
  for (std::size_t i = 0; i < kBadgeBytes; ++i) icon.push_back(i % 256);
  EXPECT_TRUE(call("set_tray_badge", {{"count", 12}, {"icon", icon}}).ok());
  EXPECT_TRUE(call("set_tray_badge", {{"count", 0}, {"icon", nullptr}}).ok());
  EXPECT_TRUE(call("set_tray_badge", {{"count", 1}}).ok());
  // Every call reaches the tray, including those without an image.
  ASSERT_EQ(t_.tray.images.size(), 3u);
  EXPECT_EQ(t_.tray.images[0].size(), kBadgeBytes);
  // The icon counts up and wraps at 256, so position 257 must hold 257 - 256 = 1. A constant
  // picture would not show bytes out of place.
  EXPECT_EQ(t_.tray.images[0][257], 1);
  EXPECT_TRUE(t_.tray.images[1].empty());
  EXPECT_EQ(t_.tray.tooltips, (std::vector<std::string>{"Tallowin - 12 unread", "Tallowin", "Tallowin - 1 unread"}));
  EXPECT_EQ(t_.launcher_entry.counts, (std::vector<std::uint32_t>{12, 0, 1}));

  EXPECT_EQ(call("set_tray_badge", {{"count", -1}}).error(),
            "The argument count of the command set_tray_badge must be a whole number from 0 to 4294967295.");
  // The fake tray now fails with this text, which the command must pass on word for word.
  t_.tray.failure = "The icon could not be changed.";
  EXPECT_EQ(call("set_tray_badge", {{"count", 2}}).error(), "The icon could not be changed.");
}

TEST_F(DesktopCommandsTest, OverlayIconTakesAPictureOrNothing) {
  Json icon = Json::array();
  for (std::size_t i = 0; i < kBadgeBytes; ++i) icon.push_back(255);
  EXPECT_TRUE(call("plugin:window|set_overlay_icon", {{"icon", icon}}).ok());
  EXPECT_TRUE(call("plugin:window|set_overlay_icon", {{"icon", nullptr}}).ok());
  // badge_look passes over a list of the wrong length, but this command refuses it.
  EXPECT_FALSE(call("plugin:window|set_overlay_icon", {{"icon", Json::array({1, 2, 3})}}).ok());
  EXPECT_EQ(call("plugin:window|is_visible", Json::object()).json(), false);
  EXPECT_EQ(call("plugin:window|is_focused", Json::object()).json(), false);
}

TEST_F(DesktopCommandsTest, TrayBadgeBeforeTheTrayExists) {
  // A second context whose tray was never created; the fixture's own already has one.
  TestContext early;
  Dispatcher dispatcher(table_, early.context);
  std::optional<Outcome> result;
  dispatcher.dispatch("set_tray_badge", Json{{"count", 1}}, [&](Outcome o) { result = std::move(o); });
  early.main_thread.run_until([&] { return result.has_value(); });
  EXPECT_EQ(result->error(), "The tray icon is not ready yet.");
  // A refused badge must not change the launcher's count either.
  EXPECT_TRUE(early.launcher_entry.counts.empty());
}

TEST_F(DesktopCommandsTest, NotificationClicksShowTheWindowAndReportTheirTarget) {
  EXPECT_TRUE(call("notify", {{"title", "Ana"}, {"body", "Meeting"}, {"target", "desk:schedule:9"}}).ok());
  EXPECT_TRUE(call("notify", {{"title", "Ana"}, {"body", "Hi"}, {"target", nullptr}, {"picture", nullptr}}).ok());
  EXPECT_TRUE(call("notify", {{"title", "Bo"}, {"body", "Hi"}, {"target", "chat:c1:m2"}}).ok());
  // Notifications are shown from their own threads, so all three are awaited before the image
  // files are looked for.
  const auto shown = t_.notifier.wait_for(3);
  const fs::path folder = data_ / "com.brackwen.tallowin/notification";
  EXPECT_TRUE(fs::exists(folder / "logo.png") && fs::exists(folder / "banner.png"));

  for (const auto& notification : shown) notification.click();
  // Each of the three clicks shows the window, but the one without a target sends no event, which
  // is why only two targets are expected below.
  t_.main_thread.run_until([&] { return t_.window.shown == 3; });
  std::vector<std::string> targets;
  for (const auto& [name, payload] : t_.events.events) {
    EXPECT_EQ(name, "notification-clicked");
    targets.push_back(payload.get<std::string>());
  }
  std::sort(targets.begin(), targets.end());  // each notification has its own thread
  EXPECT_EQ(targets, (std::vector<std::string>{"chat:c1:m2", "desk:schedule:9"}));
}

TEST_F(DesktopCommandsTest, NotificationsOfAGroupSayWhichGroup) {
  EXPECT_TRUE(call("notify", {{"title", "Bo"}, {"body", "Hi"}, {"target", "chat:c1:m1"}, {"group", "c1"}}).ok());
  EXPECT_TRUE(call("notify", {{"title", "Bo"}, {"body", "Alone"}}).ok());
  auto shown = t_.notifier.wait_for(2);
  // The order of arrival is not fixed, so sorting by body puts "Alone", which has no group, before
  // "Hi".
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.content.body < b.content.body; });
  EXPECT_EQ(shown[0].content.group, std::nullopt);
  EXPECT_EQ(shown[1].content.group, "c1");
}

TEST_F(DesktopCommandsTest, UnsavedChangesFollowTheCommand) {
  EXPECT_TRUE(call("set_unsaved_changes", {{"unsaved", true}}).ok());
  EXPECT_TRUE(t_.state.unsaved_changes.value);
  // These actions were made in the constructor, before the command ran, so "Quit" has to read the
  // flag at the moment it is chosen.
  t_.tray.actions.quit();
  EXPECT_EQ(t_.events.events.back().first, "quit-requested");
  EXPECT_TRUE(call("set_unsaved_changes", {{"unsaved", false}}).ok());
  t_.tray.actions.quit();
  // A single exit: the first "Quit", made while changes were unsaved, added none.
  EXPECT_EQ(t_.window.exits, std::vector<int>{0});
  EXPECT_EQ(call("set_unsaved_changes", {{"unsaved", "yes"}}).error(),
            "The argument unsaved of the command set_unsaved_changes must be true or false.");
}

// The same commands against a real host process, from the first call to its exit code.
TEST(DesktopHost, TrayBadgeAndNotify) {
  TempFolder data("desktop-host");
  {
    // This host has its own scope, so it is gone before the next one starts on the same data
    // folder.
    testing::HostProcess host(Env{{"TALLOWIN_HOST_NO_TRAY", "1"}, {"XDG_DATA_HOME", data.path().string()}});
    EXPECT_EQ(host.call("set_tray_badge", {{"count", 1}, {"icon", nullptr}})["err"], "The tray icon is not ready yet.");
  }
  testing::HostProcess host(Env{{"XDG_DATA_HOME", data.path().string()}});
  EXPECT_EQ(host.call("set_tray_badge", {{"count", 1}, {"icon", nullptr}})["ok"], nullptr);
  const std::string picture = "iVBORw0KGgo=";
  EXPECT_EQ(host.call("notify", {{"title", "Ana"}, {"body", "Hi"}, {"target", "chat:a"}, {"picture", picture}})["ok"],
            nullptr);
  EXPECT_EQ(host.call("notify", {{"title", "Ana"}, {"body", "Again"}, {"target", nullptr}, {"picture", picture}})["ok"],
            nullptr);
  EXPECT_EQ(host.call("notify", {{"title", "Ana"}, {"body", "Hi"}})["ok"], nullptr);
  const fs::path people = data / "com.brackwen.tallowin/notification/people";
  // Two of the three notifications carried a picture, the same one, so the cache holds one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(people), fs::directory_iterator()), 1);
  EXPECT_EQ(host.call("set_unsaved_changes", {{"unsaved", true}})["ok"], nullptr);
  // The sixth call to this host, counting from 1: the badge, three notifications, the unsaved flag
  // and this. It ends the host even though changes were just marked unsaved, where the tray's
  // "Quit" would have asked the page.
  EXPECT_EQ(host.call("quit_app"), (nlohmann::json{{"id", 6}, {"ok", nullptr}}));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tallowin
