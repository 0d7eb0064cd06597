// The updater: version order, the manifest, which addresses it fetches,
// minisign signatures made by Debian's minisign, the atomic replacement, and
// the whole path through the headless host against a feed on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/base64.h"
#include "core/platform/linux/curl_http_client.h"
#include "core/platform/linux/package_owner.h"
#include "core/tests/support/file_text.h"
#include "core/tests/support/host_process.h"
#include "core/tests/support/loopback_http.h"
#include "core/tests/support/temp_folder.h"
#include "core/updates/feed_url.h"
#include "core/updates/install.h"
#include "core/updates/manifest.h"
#include "core/updates/minisign.h"
#include "core/updates/updater.h"
#include "core/updates/version.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostProcess;
using testing::LoopbackHttp;
using testing::read_text;
using testing::TempFolder;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Packs three bytes into 24 bits and writes them as four 6-bit digits. A lone "a" (0x61) becomes
// 0x610000, whose first digits are 24 and 16, giving "YQ==".
std::string base64_of(const std::string& text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    // The cast to an unsigned byte comes first: where char is signed, a byte from 0x80 up would
    // otherwise widen to a negative number and overwrite the other bytes' bits.
    std::uint32_t n = static_cast<std::uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<std::uint8_t>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<std::uint8_t>(text[i + 2]);
    // The shift binds tighter than the mask, so this reads (n >> 18) & 63.
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    // Two bytes left over end in one "=", a single byte in two.
    out += i + 1 < text.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// A minisign key pair made by Debian's minisign in `folder`.
struct SigningKey {
  // The path of the secret key file, which sign() hands to the minisign program.
  fs::path secret;
  std::string public_base64;  // Base64 of the public key file, as the build setting holds it

  // Needs the minisign program on the machine. -W leaves the secret key without a password, so
  // nothing prompts during the test.
  static SigningKey generate(const fs::path& folder, const std::string& name) {
    const fs::path pub = folder / (name + ".pub"), key = folder / (name + ".key");
    const std::string command = "minisign -G -W -p '" + pub.string() + "' -s '" + key.string() + "' >/dev/null 2>&1";
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The whole key file is encoded, its comment line included, so the key inside is base64 within
    // base64.
    return {key, base64_of(read_text(pub))};
  }

  // Base64 of the signature file for `file`, as the manifest carries it.
  std::string sign(const fs::path& file, bool legacy = false) const {
    // Signing the same file again writes to this same path, so callers keep the returned string
    // and not the file.
    const fs::path signature = file.string() + ".minisig";
    // -l makes the legacy kind of signature, over the file itself instead of its hash. -t sets the
    // trusted comment, which the tampering test later looks for word for word.
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret.string() +
                                "' -m '" + file.string() + "' -x '" + signature.string() +
                                "' -t 'Tallowin release' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return base64_of(read_text(signature));
  }
};

// 1,048,576 bytes, far above the 10,000 served below, so a refusal under this limit is not about
// size.
constexpr std::size_t kLimit = 1 << 20;

// A view without a copy: the string must outlive the span. A temporary made from a literal lasts
// until the end of the full expression, which is enough for the calls here.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Version, OrdersReleases) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.6.0", "0.6.0", 0},       {"0.7.0", "0.6.0", 1},           {"0.6.1", "0.6.0", 1},
      {"0.10.0", "0.9.9", 1},      {"1.0", "0.99.99", 1},           {"v0.6.0", "0.6.0", 0},
      {"0.6", "0.6.0", 0},         {"0.7.0-beta.1", "0.7.0", -1},   {"0.7.0-beta.2", "0.7.0-beta.10", -1},
      {"0.7.0-alpha", "0.6.0", 1}, {"0.7.0-rc.1", "0.7.0-beta", 1}, {"0.6.0+build.5", "0.6.0", 0},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int order = compare_versions(*a, *b);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " against " << c.b;
    EXPECT_EQ((compare_versions(*b, *a) > 0) - (compare_versions(*b, *a) < 0), -c.order) << c.b << " against " << c.a;
  }
  for (const char* bad : {"", "latest", "1..2", "1.2.x", "1.2-", "-1.0"}) EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Manifest, ReadsTheFeedAndFindsTheTarget) {
  auto manifest = parse_manifest(R"({"version":"0.7.0","notes":"Faster.","pub_date":"2026-01-02T03:04:05Z",
      "platforms":{"linux-x86_64":{"url":"https://example.org/t","signature":"c2ln"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.7.0");
  EXPECT_EQ(manifest->notes, "Faster.");
  EXPECT_EQ(artifact_for(*manifest, "linux-x86_64")->url, "https://example.org/t");
  EXPECT_EQ(artifact_for(*manifest, "linux-aarch64").error(), "The update feed has no release for linux-aarch64.");

  const std::pair<const char*, const char*> bad[] = {
      {"not json", "The update feed is not valid."},
      {R"({"platforms":{}})", "The update feed is not valid."},
      {R"({"version":"0.7.0"})", "The update feed is not valid."},
      {R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"https://e.org/t"}}})",
       "The update feed is not valid."},
      {R"({"version":"soon","platforms":{}})", "The update feed names a version Tallowin cannot read."},
  };
  for (const auto& [text, message] : bad) EXPECT_EQ(parse_manifest(text).error(), message) << text;
  EXPECT_EQ(parse_manifest(R"({"version":"0.7.0","platforms":{}})")->notes, "");
}

TEST(FeedUrl, HttpsOnlyAndLoopbackHttpOnlyWhenTheBuildAllowsIt) {
  EXPECT_TRUE(is_feed_url("https://github.com/brackwen/tallowin/releases/latest/download/latest.json"));
  EXPECT_FALSE(is_feed_url("http://github.com/brackwen/tallowin/releases/latest/download/latest.json"));
  EXPECT_FALSE(is_feed_url("https://github.com/brackwen/tallowin/releases/latest/download/other.json"));
  EXPECT_FALSE(is_feed_url("https:///releases/latest/download/latest.json"));

  struct Case {
    const char* url;
    bool allow_loopback_http;
    bool allowed;
  } cases[] = {
      {"https://example.org/a", false, true},
      {"http://example.org/a", false, false},
      {"http://example.org/a", true, false},
      {"http://127.0.0.1:8080/a", false, false},
      {"http://127.0.0.1:8080/a", true, true},
      {"http://[::1]:80/a", true, true},
      {"http://localhost/a", true, true},
      {"http://127.0.0.1.example.org/a", true, false},
      {"http://127.0.0.1@example.org/a", true, false},
      {"file:///etc/passwd", true, false},
      {"ftp://example.org/a", true, false},
  };
  for (const auto& c : cases) {
    const Status status = check_fetch_url(c.url, c.allow_loopback_http);
    EXPECT_EQ(status.ok(), c.allowed) << c.url;
    if (!status.ok()) {
      EXPECT_EQ(status.error(), "Tallowin downloads updates only over HTTPS.");
    }
  }
}

TEST(CurlHttpClient, FetchesOnlyWhatTheBuildAllowsAndNoMoreThanTheLimit) {
  LoopbackHttp http;
  http.serve("/sized", std::string(10000, 'x'));
  http.serve("/unsized", std::string(10000, 'x'), /*with_length=*/false);

  // Without the test setting, plain HTTP is refused by the transport itself.
  CurlHttpClient https_only;
  const auto refused = https_only.get(http.url("/sized"), kLimit, nullptr);
  ASSERT_FALSE(refused);
  // Only the start is compared, since the rest of the message is the transport's own wording.
  EXPECT_TRUE(refused.error().starts_with("The download failed: ")) << refused.error();

  CurlHttpClient loopback(/*allow_http=*/true);
  // The limit is inclusive: 10,000 bytes pass a limit of 10,000, and 9,999 refuses them.
  // "/unsized" announces no length, so there the limit has to act on the bytes as they arrive.
  EXPECT_EQ(loopback.get(http.url("/sized"), 10000, nullptr)->size(), 10000u);
  for (const char* path : {"/sized", "/unsized"})
    EXPECT_EQ(loopback.get(http.url(path), 9999, nullptr).error(), "The download is larger than Tallowin allows.")
        << path;
}

// Members are built in the order they are declared, and each needs those before it: the folder for
// the key files, then our key pair for key_. Each test gets a fresh folder and fresh keys.
class MinisignTest : public ::testing::Test {
 protected:
  TempFolder folder_{"minisign"};
  SigningKey ours_ = SigningKey::generate(folder_.path(), "ours");
  SigningKey theirs_ = SigningKey::generate(folder_.path(), "theirs");
  MinisignKey key_ = parse_minisign_key(ours_.public_base64).value();
};

TEST_F(MinisignTest, TheBuiltInKeySettingIsAKeyFileOf152Characters) {
  // 152 characters are 38 groups of four, so the key file is 112 to 114 bytes long.
  EXPECT_EQ(ours_.public_base64.size(), 152u);
  // The key compiled into the program has to pass the same parser as the generated one.
  EXPECT_TRUE(parse_minisign_key(TALLOWIN_BUILT_IN_KEY));
  EXPECT_EQ(parse_minisign_key("bm90IGEga2V5").error(), "The built-in update key is not a minisign public key.");
}

TEST_F(MinisignTest, AcceptsOnlyTheReleaseItSignedWithOurKey) {
  const std::string release = "#!/bin/sh\necho new\n";
  write_text(folder_ / "release", release);
  // Three signatures of one file, made in turn. Both formats made with our key must verify; the
  // one from the other pair must not.
  const std::string prehashed = ours_.sign(folder_ / "release");
  const std::string legacy = ours_.sign(folder_ / "release", true);
  const std::string foreign = theirs_.sign(folder_ / "release");

  EXPECT_TRUE(verify_minisign(key_, prehashed, bytes_of(release)));
  EXPECT_TRUE(verify_minisign(key_, legacy, bytes_of(release)));

  // As long as the real release, so only the content can give it away.
  const std::string tampered = "#!/bin/sh\necho bad\n";
  EXPECT_EQ(verify_minisign(key_, prehashed, bytes_of(tampered)).error(),
            "The update does not match its signature, so it was not installed.");
  // A signature by another key is told apart from one that fails to match, and the two have
  // different messages.
  EXPECT_EQ(verify_minisign(key_, foreign, bytes_of(release)).error(),
            "The update is not signed with Tallowin's key, so it was not installed.");
  EXPECT_EQ(verify_minisign(key_, "%%%", bytes_of(release)).error(),
            "The update's signature could not be read, so it was not installed.");

  // The trusted comment is covered by the global signature.
  auto file = decode_base64_strict(prehashed).value();
  std::string text(file.begin(), file.end());
  // 16 is the length of "Tallowin release", and the new text is just as long. The release and its
  // own signature stay intact, so only the global signature can expose the change.
  text.replace(text.find("Tallowin release"), 16, "Tallowin relea5e");
  EXPECT_EQ(verify_minisign(key_, base64_of(text), bytes_of(release)).error(),
            "The update does not match its signature, so it was not installed.");
}

TEST(ReplaceProgram, SwapsTheFileAndKeepsItsPermissions) {
  TempFolder folder("install");
  const fs::path installed = folder / "tallowin";
  write_text(installed, "old");
  // Not a mode a newly created file commonly gets, so finding it afterwards shows it was carried
  // over from the old file.
  fs::permissions(installed, fs::perms(0750));
  ASSERT_TRUE(replace_program(installed, bytes_of("new program")));
  EXPECT_EQ(read_text(installed), "new program");
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0750));
  // One entry means that no temporary file stayed behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

  // A program that is not there is not created.
  EXPECT_EQ(replace_program(folder / "missing", bytes_of("x")).error(),
            "The update could not be installed: No such file or directory.");
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

// The host with a feed on loopback, an installed program of its own and the
// test's key as the built-in key.
class UpdateHostTest : public ::testing::Test {
 protected:
  // Ends the way is_feed_url demands. The same constant serves the feed and tells the host where
  // to look.
  static constexpr const char* kFeedPath = "/brackwen/tallowin/releases/latest/download/latest.json";

  UpdateHostTest() {
    // The program has a folder to itself, apart from the keys and release files, so tests can
    // count what is in it and the updater can replace it whole.
    fs::create_directories(folder_ / "installed");
    installed_ = folder_ / "installed" / "tallowin";
    write_text(installed_, kOldProgram);
    fs::permissions(installed_, fs::perms(0755));
    // The new program records how it was started.
    new_program_ = "#!/bin/sh\necho \"$@\" > '" + (folder_ / "relaunched").string() + "'\n";
    // This copy is what gets signed; the server sends new_program_ from memory. The two must be
    // the same bytes for the signature to hold.
    write_text(folder_ / "release", new_program_);
  }

  // Puts the artifact and the feed on the loopback server. Signature and artifact are passed
  // separately, so a test can make them disagree; an empty artifact stands for new_program_. It
  // can be called again while the host is running to change the feed.
  void publish(const std::string& version, const std::string& signature, const std::string& target = running_target(),
               bool with_length = true, const std::string& artifact = "") {
    http_.serve("/download/tallowin", artifact.empty() ? new_program_ : artifact, with_length);
    // In these nested braces, a list made up of pairs that begin with a string becomes a JSON
    // object, which is why the target sits in a double pair.
    json manifest = {{"version", version},
                     {"notes", "Better badges."},
                     {"pub_date", "2026-03-01T10:00:00Z"},
                     {"platforms", {{target, {{"url", http_.url("/download/tallowin")}, {"signature", signature}}}}}};
    http_.serve(kFeedPath, manifest.dump());
  }

  void publish_tarball(const std::vector<std::pair<std::string, std::string>>& files);

  // Starts a host whose feed, trusted key and installed program are this fixture's. The variable
  // for system updates is set only on request and otherwise left out entirely.
  HostProcess host(bool updates_from_system = false) {
    std::map<std::string, std::string> env{{"TALLOWIN_HOST_UPDATE_FEED", http_.url(kFeedPath)},
                                           {"TALLOWIN_HOST_UPDATE_KEY", key_.public_base64},
                                           {"TALLOWIN_HOST_INSTALLED_PROGRAM", installed_.string()}};
    if (updates_from_system) env["TALLOWIN_HOST_UPDATES_FROM_SYSTEM"] = "1";
    return HostProcess(env);
  }

  static constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";
  // Declared before key_, whose files are created in it. Members are destroyed in reverse order,
  // so the folder also outlasts everything that uses it.
  TempFolder folder_{"update-host"};
  LoopbackHttp http_;
  SigningKey key_ = SigningKey::generate(folder_.path(), "release");
  fs::path installed_;
  std::string new_program_;
};

// The progress messages of the download channel, in order.
std::vector<json> progress_messages(HostProcess& host) {
  std::vector<json> messages;
  for (const json& line : host.events()) {
    // The host's other events carry no "channel" and are passed over.
    if (!line.contains("channel")) continue;
    // The message itself is JSON text, sent as base64 in "raw".
    auto bytes = decode_base64_strict(line["raw"].get<std::string>()).value();
    messages.push_back(json::parse(bytes.begin(), bytes.end()));
  }
  return messages;
}

TEST_F(UpdateHostTest, FindsDownloadsVerifiesInstallsAndRelaunchesANewerRelease) {
  publish("0.7.0", key_.sign(folder_ / "release"));
  HostProcess updater = host();
  EXPECT_EQ(updater.call("plugin:updater|check")["ok"], (json{{"version", "0.7.0"},
                                                              {"currentVersion", "0.6.0"},
                                                              {"notes", "Better badges."},
                                                              {"pubDate", "2026-03-01T10:00:00Z"}}));

  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:7"}}),
            (json{{"id", 2}, {"ok", nullptr}}));
  const auto messages = progress_messages(updater);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], (json{{"event", "Started"}, {"data", {{"contentLength", new_program_.size()}}}}));
  std::size_t received = 0;
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["event"], "Progress");
    received += messages[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, new_program_.size());
  EXPECT_EQ(read_text(installed_), new_program_);
  EXPECT_EQ(fs::status(installed_).permissions(), fs::perms(0755));

  // The relaunch starts the installed (new) program, waiting for this one.
  EXPECT_EQ(updater.call("plugin:process|restart")["ok"], nullptr);
  EXPECT_EQ(updater.finish(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The new program's shell creates its file before it writes the line.
  while (read_text(folder_ / "relaunched").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(read_text(folder_ / "relaunched").starts_with("--restart-after=")) << read_text(folder_ / "relaunched");
}

TEST_F(UpdateHostTest, ADownloadWithoutLengthStartsWithoutOne) {
  publish("0.7.0", key_.sign(folder_ / "release"), running_target(), /*with_length=*/false);
  HostProcess updater = host();
  // The check is needed: the download installs what the last check found and gives an error
  // without it.
  updater.call("plugin:updater|check");
  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}})["ok"], nullptr);
  // An unknown length is reported as null, not as 0 and not by leaving the field out.
  EXPECT_EQ(progress_messages(updater).at(0), (json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
}

TEST_F(UpdateHostTest, RefusesATamperedReleaseOrAnotherKeysSignatureAndKeepsTheOldProgram) {
  // A second valid pair. Its signature is well formed, but the host was given only key_.
  const SigningKey other = SigningKey::generate(folder_.path(), "other");
  const std::pair<std::string, std::string> cases[] = {
      {"tampered", "The update does not match its signature, so it was not installed."},
      {"other key", "The update is not signed with Tallowin's key, so it was not installed."},
  };
  for (const auto& [name, message] : cases) {
    // The tampered case serves a longer program under the signature of the real one. The other
    // case serves the real program under a foreign signature.
    if (name == "tampered")
      publish("0.7.0", key_.sign(folder_ / "release"), running_target(), true, new_program_ + "rm -rf ~\n");
    else
      publish("0.7.0", other.sign(folder_ / "release"));
    HostProcess updater = host();
    // The check succeeds in both cases, because the signature is only judged once the release has
    // been downloaded.
    EXPECT_EQ(updater.call("plugin:updater|check")["ok"]["version"], "0.7.0") << name;
    EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}})["err"], message)
        << name;
    EXPECT_EQ(read_text(installed_), kOldProgram) << name;
    // The refused download leaves no file of its own next to the old program.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "installed"), fs::directory_iterator()), 1) << name;
  }
}

TEST_F(UpdateHostTest, CheckErrorsAndNothingNewer) {
  HostProcess updater = host();
  // Nothing served yet.
  EXPECT_EQ(updater.call("plugin:updater|check")["err"], "The download failed: The requested URL returned error: 404.");
  publish("0.7.0", key_.sign(folder_ / "release"), "windows-x86_64");
  EXPECT_EQ(updater.call("plugin:updater|check")["err"],
            "The update feed has no release for " + running_target() + ".");
  publish("0.6.0", key_.sign(folder_ / "release"));
  EXPECT_EQ(updater.call("plugin:updater|check"), (json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}})["err"],
            "There is no update to install. Check for updates first.");
  EXPECT_EQ(read_text(installed_), kOldProgram);
}

// A release tarball of `files` (name, content; programs are executable),
// offered by the feed as version 0.7.0.
void UpdateHostTest::publish_tarball(const std::vector<std::pair<std::string, std::string>>& files) {
  fs::create_directories(folder_ / "release-files");
  std::string names;
  for (const auto& [name, content] : files) {
    write_text(folder_ / "release-files" / name, content);
    if (content.starts_with("#!")) fs::permissions(folder_ / "release-files" / name, fs::perms(0755));
    names += " '" + name + "'";
  }
  const std::string pack = "tar -czf '" + (folder_ / "release.tar.gz").string() + "' -C '" +
                           (folder_ / "release-files").string() + "'" + names;
  ASSERT_EQ(std::system(pack.c_str()), 0);
  http_.serve("/download/tallowin.tar.gz", read_text(folder_ / "release.tar.gz"), true);
  json manifest = {
      {"version", "0.7.0"},
      {"notes", ""},
      {"pub_date", "2026-03-01T10:00:00Z"},
      {"platforms",
       {{running_target(),
         {{"url", http_.url("/download/tallowin.tar.gz")}, {"signature", key_.sign(folder_ / "release.tar.gz")}}}}}};
  http_.serve(kFeedPath, manifest.dump());
}

TEST_F(UpdateHostTest, APerUserInstallTakesTheWholeSignedTarballInPlaceOfItsFolder) {
  // The release: the new program, its helper and the per-user marker at the tarball's top level.
  publish_tarball(
      {{"tallowin", new_program_}, {"tallowin-alert", "#!/bin/sh\necho alert\n"}, {"per-user-install", "new"}});
  write_text(folder_ / "installed" / "per-user-install", "old");
  write_text(folder_ / "installed" / "left-over", "from the old release");
  HostProcess updater = host();
  ASSERT_EQ(updater.call("plugin:updater|check")["ok"]["version"], "0.7.0");
  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}}),
            (json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(read_text(installed_), new_program_);
  EXPECT_EQ(read_text(folder_ / "installed" / "tallowin-alert"), "#!/bin/sh\necho alert\n");
  EXPECT_FALSE(fs::exists(folder_ / "installed" / "left-over"));
  // Nothing is left beside the folder.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(folder_.path()))
    if (entry.path().filename().string().starts_with(".installed")) beside.push_back(entry.path().filename().string());
  EXPECT_TRUE(beside.empty());
}

TEST_F(UpdateHostTest, ATarballWithoutTheProgramLeavesTheInstallAsItWas) {
  publish_tarball({{"readme", "no program here"}});
  write_text(folder_ / "installed" / "per-user-install", "old");
  HostProcess updater = host();
  updater.call("plugin:updater|check");
  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}})["err"],
            "The update could not be installed: the release holds no tallowin.");
  EXPECT_EQ(read_text(installed_), kOldProgram);
}

TEST_F(UpdateHostTest, AFolderNotUnpackedFromAReleaseIsNeverReplacedByATarball) {
  // The program copied into a folder of other files, such as ~/bin.
  publish_tarball({{"tallowin", new_program_}, {"per-user-install", "new"}});
  write_text(folder_ / "installed" / "someone-elses-tool", "keep me");
  HostProcess updater = host();
  updater.call("plugin:updater|check");
  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}})["err"],
            "The update could not be installed: " + (folder_ / "installed").string() +
                " was not unpacked from a Tallowin release, so Tallowin does not replace it. Install the new release "
                "by hand.");
  // Refused before anything was downloaded.
  EXPECT_TRUE(progress_messages(updater).empty());
  EXPECT_EQ(read_text(installed_), kOldProgram);
  EXPECT_EQ(read_text(folder_ / "installed" / "someone-elses-tool"), "keep me");
}

TEST_F(UpdateHostTest, AProgramTheSystemInstalledNeitherChecksNorReplacesItself) {
  publish("0.7.0", key_.sign(folder_ / "release"));
  HostProcess updater = host(/*updates_from_system=*/true);
  EXPECT_EQ(updater.call("plugin:updater|check")["err"], kUpdatesFromSystem);
  EXPECT_EQ(updater.call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:1"}})["err"],
            kUpdatesFromSystem);
  EXPECT_EQ(read_text(installed_), kOldProgram);
}

TEST(PackageOwner, APackageOwnsWhatItsFileListNamesUnderUsrOnly) {
  TempFolder lists{"dpkg-info"};
  // A package's file list, one path per line, folders included.
  write_text(lists / "tallowin.list", "/.\n/usr\n/usr/lib/tallowin\n/usr/lib/tallowin/tallowin\n");
  // The other file exists to show that only ".list" files count: the path named here alone is not
  // owned.
  write_text(lists / "tallowin.md5sums", "/usr/lib/tallowin/other\n");
  EXPECT_TRUE(owned_by_package("/usr/lib/tallowin/tallowin", lists.path()));
  // The path is resolved before it is looked up, so a detour through ".." still finds the listed
  // file.
  EXPECT_TRUE(owned_by_package("/usr/lib/tallowin/../tallowin/tallowin", lists.path()));
  EXPECT_FALSE(owned_by_package("/usr/lib/tallowin/other", lists.path()));
  // Begins with a listed path but is not one: the whole line has to match.
  EXPECT_FALSE(owned_by_package("/usr/lib/tallowin/tallowin-copy", lists.path()));
  EXPECT_FALSE(owned_by_package("/home/ann/tallowin/tallowin", lists.path()));
}

}  // namespace
}  // namespace tallowin
