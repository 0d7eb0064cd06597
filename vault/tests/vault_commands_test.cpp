// The Vault commands end to end through the headless host, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/tests/support/host_process.h"
#include "vault/vault_file.h"

namespace tallowin::vault {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostProcess;

// Gives each test a folder of its own on the real file system, which holds the Vault, the files to
// attach and the dialog script. A test names its dialog answers up front through host(), then
// sends commands and checks the replies and what lies on disk.
class VaultCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("vault-cmd-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left files under the same name, and leftovers would change
    // which copy names are free.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "incoming");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A host whose dialogs answer with `answers`, in order.
  std::unique_ptr<HostProcess> host(const std::vector<json>& answers = {}) {
    // One JSON text per line: a path, an array of paths or null. A second call in the same test
    // would overwrite the script, so a test gives all its answers at once.
    const fs::path script = folder_ / "dialogs.jsonl";
    std::ofstream out(script);
    for (const json& a : answers) out << a.dump() << "\n";
    // Closing writes the buffered lines out, so the script is complete before the host starts.
    out.close();
    return std::make_unique<HostProcess>(std::map<std::string, std::string>{{"TALLOWIN_HOST_DIALOGS", script}});
  }

  // Makes a file of `size` bytes, all `fill`, with any folders missing above it. The stream is a
  // temporary, so the file is closed before the path is returned.
  fs::path write_file(const fs::path& path, std::size_t size, char fill = 'x') {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }

  // Only the path: the file exists after made_vault() or after a vault_create answered with this
  // path.
  std::string vault() const { return (folder_ / "Team.vault").string(); }

  // The Vault at vault(), made as the program makes one.
  std::string made_vault() const {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // one.
    EXPECT_TRUE(create_vault_file(vault()).ok());
    return vault();
  }

  // The permission bits with setuid, setgid and sticky but without the file type, so a comparison
  // with 0700 also fails on a stray special bit. stat follows symbolic links.
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  fs::path folder_;
};

TEST_F(VaultCommandsTest, CreateAddsTheExtensionOnlyWhenMissing) {
  // The first name gains .vault, while Notes.db already has an extension and keeps it; the null
  // stands for a dialog that gives no path.
  auto h = host({(folder_ / "Notes").string(), (folder_ / "Notes.db").string(), nullptr});
  EXPECT_EQ(h->call("vault_create")["ok"], (folder_ / "Notes.vault").string());
  EXPECT_EQ(h->call("vault_create")["ok"], (folder_ / "Notes.db").string());
  EXPECT_EQ(h->call("vault_create"), (json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_TRUE(fs::exists(folder_ / "Notes.vault"));
  EXPECT_TRUE(fs::exists(folder_ / "Notes.db"));
}

// The dialog only asked about "Notes": the Vault that "Notes.vault" already
// is must not be replaced without a word.
TEST_F(VaultCommandsTest, CreateNeverReplacesAVaultNobodyWasAskedAbout) {
  const std::string notes = (folder_ / "Notes").string();
  const std::string notes_vault = (folder_ / "Notes.vault").string();
  // All three answers lead to the same file, but only the third spells out the name that will be
  // written.
  auto h = host({notes, notes, notes_vault});
  ASSERT_EQ(h->call("vault_create")["ok"], notes_vault);
  const json data = json::parse(R"({"tables":[{"id":"t1","name":"Kept","columns":[],"rows":[]}]})");
  ASSERT_TRUE(h->call("vault_write", {{"path", notes_vault}, {"data", data}}).contains("ok"));

  EXPECT_EQ(h->call("vault_create")["err"], "A Vault with that name already exists. Choose another name.");
  EXPECT_EQ(h->call("vault_read", {{"path", notes_vault}})["ok"]["tables"][0]["name"], "Kept");

  // Chosen with its extension, the name is the one the dialog confirmed.
  EXPECT_EQ(h->call("vault_create")["ok"], notes_vault);
  EXPECT_EQ(h->call("vault_read", {{"path", notes_vault}})["ok"]["tables"], json::array());
}

// Values nested deeper than a read takes back are refused before the file
// is touched, however deep they go.
TEST_F(VaultCommandsTest, RefusesValuesNestedTooDeeply) {
  auto h = host({vault()});
  ASSERT_TRUE(h->call("vault_create").contains("ok"));
  const json data =
      json::parse(R"({"tables":[{"id":"t1","name":"Q3","columns":[],"rows":[{"id":"r1","cells":{"c1":1}}]}]})");
  ASSERT_TRUE(h->call("vault_write", {{"path", vault()}, {"data", data}}).contains("ok"));
  const json stored = h->call("vault_read", {{"path", vault()}})["ok"];

  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string column;
    std::string cell;
    const char* refusal;
  };
  // 600 levels are past kMaxJsonNesting, which is 512, yet get through the bridge to the checks on
  // cells and columns; 100000 levels do not get that far.
  const Case cases[] = {
      {"", nested(600), "A cell is nested too deeply to save."},
      // Refused by the bridge before anything is built from it.
      {"", nested(100000), "The request is nested too deeply."},
      {R"({"id":"c1","name":"N","kind":"list","deep":)" + nested(600) + "}", "1",
       "A column's settings are nested too deeply to save."},
  };
  int id = 100;
  for (const Case& c : cases) {
    // The request is joined as text, so the test never has to build or dump the deep value itself.
    // dump() here only quotes and escapes the path.
    const std::string line = R"({"id":)" + std::to_string(++id) + R"(,"cmd":"vault_write","args":{"path":)" +
                             json(vault()).dump() + R"(,"data":{"tables":[{"id":"t1","name":"Q3","columns":[)" +
                             c.column + R"(],"rows":[{"id":"r1","cells":{"c1":)" + c.cell + "}}]}]}}}";
    EXPECT_EQ(h->send_line(line)["err"], c.refusal);
  }
  EXPECT_EQ(h->call("vault_read", {{"path", vault()}})["ok"], stored);
}

TEST_F(VaultCommandsTest, PickHandsOverOnlyFilesThatOpen) {
  // Named like a Vault but filled with x bytes, so the refusal has to come from the content and
  // not from the extension.
  write_file(folder_ / "text.vault", 100);
  auto h = host({(folder_ / "New").string(), (folder_ / "text.vault").string(), (folder_ / "New.vault").string()});
  ASSERT_TRUE(h->call("vault_create").contains("ok"));
  EXPECT_EQ(h->call("vault_pick")["err"], "That file is not a Tallowin Vault.");
  EXPECT_EQ(h->call("vault_pick")["ok"], (folder_ / "New.vault").string());
}

TEST_F(VaultCommandsTest, WritesAndReadsTheWholeVault) {
  auto h = host({vault()});
  ASSERT_TRUE(h->call("vault_create").contains("ok"));
  // The category has spaces to be trimmed, and the column carries the extra keys b and a out of
  // order. The attachment named in the cell does not exist on disk; a write does not ask for it.
  const json data = json::parse(R"({"tables":[{"id":"t1","name":"Q3","category":" Work ",
      "columns":[{"id":"c1","name":"Files","kind":"files","b":1,"a":2}],
      "rows":[{"id":"r1","cells":{"c1":["attachments/Q3/a.png"]}}]}]})");
  EXPECT_EQ(h->call("vault_write", {{"path", vault()}, {"data", data}}), (json{{"id", 2}, {"ok", nullptr}}));
  h->call("vault_read", {{"path", vault()}});
  // Compared as text because a parsed json sorts its keys and would hide their order: id, name and
  // kind come first, then the extra keys sorted.
  EXPECT_EQ(h->last_reply_text(), R"({"id":3,"ok":{"tables":[{"id":"t1","name":"Q3","category":"Work","columns":[)"
                                  R"({"id":"c1","name":"Files","kind":"files","a":2,"b":1}],)"
                                  R"("rows":[{"id":"r1","cells":{"c1":["attachments/Q3/a.png"]}}]}]}})");

  // A malformed Vault is refused before the file is touched.
  json bad = data;
  bad["tables"][0]["rows"][0]["cells"] = "oops";
  EXPECT_EQ(h->call("vault_write", {{"path", vault()}, {"data", bad}})["err"],
            "The argument data of the command vault_write must be a Vault: tables[0].rows[0].cells must be an object.");
  EXPECT_EQ(h->call("vault_read", {{"path", vault()}})["ok"]["tables"][0]["rows"][0]["cells"]["c1"][0],
            "attachments/Q3/a.png");
  EXPECT_EQ(h->call("vault_read", {{"path", (folder_ / "gone.vault").string()}})["err"],
            "The Vault file was not found. It may have been moved or deleted.");
}

TEST_F(VaultCommandsTest, AttachCopiesBesideTheVaultWithFreeNames) {
  const fs::path report = write_file(folder_ / "incoming/report.pdf", 10);
  const fs::path dots = write_file(folder_ / "incoming/x.txt", 1);
  // write_file makes this folder, with whatever mode the process gives, so the modes below are
  // checked on aux_, which the command makes.
  const fs::path already = write_file(folder_ / "attachments/Q3 Plans/kept.png", 3);
  made_vault();
  auto h = host({json::array({report.string()}), json::array({report.string(), already.string()}),
                 json::array({dots.string()}), json::array({dots.string()}), nullptr});
  EXPECT_EQ(h->call("vault_attach", {{"path", vault()}, {"table", "Q3 / Plans"}})["ok"],
            json::array({"attachments/Q3 Plans/report.pdf"}));
  // report.pdf is taken since the first call, so the copy becomes report (2).pdf; kept.png already
  // lies in this table's folder, so it is reported where it is and not copied.
  EXPECT_EQ(h->call("vault_attach", {{"path", vault()}, {"table", "Q3 / Plans"}})["ok"],
            json::array({"attachments/Q3 Plans/report (2).pdf", "attachments/Q3 Plans/kept.png"}));
  EXPECT_EQ(h->call("vault_attach", {{"path", vault()}, {"table", "aux"}})["ok"],
            json::array({"attachments/aux_/x.txt"}));
  EXPECT_EQ(h->call("vault_attach", {{"path", vault()}, {"table", "..."}})["ok"],
            json::array({"attachments/Untitled/x.txt"}));
  EXPECT_EQ(h->call("vault_attach", {{"path", vault()}, {"table", "Never"}})["ok"], nullptr);

  EXPECT_TRUE(fs::exists(folder_ / "attachments/Q3 Plans/report (2).pdf"));
  EXPECT_FALSE(fs::exists(folder_ / "attachments/Q3 Plans/kept (2).png"));
  EXPECT_FALSE(fs::exists(folder_ / "attachments/Never"));
  // As private as the Vault: new folders and copies are their owner's alone.
  EXPECT_EQ(mode_of(folder_ / "attachments/aux_"), 0700u);
  EXPECT_EQ(mode_of(folder_ / "attachments/aux_/x.txt"), 0600u);
}

TEST_F(VaultCommandsTest, NewAttachmentsFolderIsTheOwnersAlone) {
  const fs::path file = write_file(folder_ / "incoming/a.txt", 1);
  // Mode 0744 on the source, so the 0600 expected of the copy cannot come from carrying the
  // source's mode over.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  made_vault();
  auto h = host({json::array({file.string()})});
  ASSERT_TRUE(h->call("vault_attach", {{"path", vault()}, {"table", "T"}}).contains("ok"));
  EXPECT_EQ(mode_of(folder_ / "attachments"), 0700u);
  EXPECT_EQ(mode_of(folder_ / "attachments/T"), 0700u);
  EXPECT_EQ(mode_of(folder_ / "attachments/T/a.txt"), 0600u);
  EXPECT_EQ(mode_of(vault()), 0600u);
}

// Files beside something that is not a Vault are not the Vault's to open,
// show or copy into.
TEST_F(VaultCommandsTest, AttachmentCommandsWorkOnlyBesideAVault) {
  // The attachments really exist, so nothing but the file given as path can be the cause of the
  // refusals.
  write_file(folder_ / "attachments/T/report.pdf", 3);
  write_file(folder_ / "attachments/T/photo.png", 3);
  const std::string other = write_file(folder_ / "notes.txt", 10).string();
  const fs::path incoming = write_file(folder_ / "incoming/x.txt", 1);
  // An answer is ready for vault_attach, so the missing x.txt further down is due to the refusal
  // and not to an empty dialog.
  auto h = host({json::array({incoming.string()})});
  const std::string refused = "That file is not a Tallowin Vault.";
  EXPECT_EQ(h->call("vault_attachment_preview", {{"path", other}, {"file", "attachments/T/photo.png"}})["err"],
            refused);
  EXPECT_EQ(h->call("vault_open_attachment", {{"path", other}, {"file", "attachments/T/report.pdf"}})["err"], refused);
  EXPECT_EQ(h->call("vault_reveal_attachment", {{"path", other}, {"file", "attachments/T/report.pdf"}})["err"],
            refused);
  EXPECT_EQ(h->call("vault_attach", {{"path", other}, {"table", "T"}})["err"], refused);
  EXPECT_FALSE(fs::exists(folder_ / "attachments/T/x.txt"));
  EXPECT_EQ(h->call("vault_open_attachment",
                    {{"path", (folder_ / "gone.vault").string()}, {"file", "attachments/T/report.pdf"}})["err"],
            "The Vault file was not found. It may have been moved or deleted.");
}

// A copy of the Vault is a new Vault file where the user chose, with the
// attachments beside it; it is never the file that is open.
TEST_F(VaultCommandsTest, SaveCopyMakesANewVaultWithTheAttachments) {
  made_vault();
  // Five bytes here against one at the destination: the size shows afterwards which of the two
  // files survived.
  write_file(folder_ / "attachments/Q3/report.pdf", 5, 'r');
  write_file(folder_ / "attachments/Q3/deep/x.png", 2);
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "attachments/Q3/report.pdf", 1, 'k');  // already there: kept
  // In turn: a new name elsewhere, the open Vault itself, a new name in the open Vault's own
  // folder, and no choice.
  auto h = host({(elsewhere / "Team copy").string(), vault(), (folder_ / "Beside.vault").string(), nullptr});
  EXPECT_EQ(h->call("vault_save_copy", {{"path", vault()}})["ok"],
            (json{{"path", (elsewhere / "Team copy.vault").string()}, {"attachments", true}}));
  EXPECT_EQ(h->call("vault_read", {{"path", (elsewhere / "Team copy.vault").string()}})["ok"]["tables"], json::array());
  EXPECT_EQ(mode_of(elsewhere / "Team copy.vault"), 0600u);
  EXPECT_TRUE(fs::exists(elsewhere / "attachments/Q3/deep/x.png"));
  EXPECT_EQ(fs::file_size(elsewhere / "attachments/Q3/report.pdf"), 1u);
  EXPECT_EQ(mode_of(elsewhere / "attachments/Q3/deep"), 0700u);

  EXPECT_EQ(h->call("vault_save_copy", {{"path", vault()}})["err"],
            "That is the Vault file you have open. Choose another name for the copy.");
  EXPECT_EQ(h->call("vault_save_copy", {{"path", vault()}})["ok"],
            (json{{"path", (folder_ / "Beside.vault").string()}, {"attachments", true}}));
  EXPECT_EQ(h->call("vault_save_copy", {{"path", vault()}})["ok"], nullptr);
}

TEST_F(VaultCommandsTest, AttachReportsAFileThatCannotBeCopied) {
  made_vault();
  // Never written, so the copy fails at its source; the message names the full source path.
  const fs::path missing = folder_ / "incoming/gone.pdf";
  auto h = host({json::array({missing.string()})});
  EXPECT_EQ(h->call("vault_attach", {{"path", vault()}, {"table", "T"}})["err"],
            "Could not copy \"" + missing.string() + "\" into the attachments folder.");
}

TEST_F(VaultCommandsTest, PreviewResolvesInsideTheAttachmentsFolderOnly) {
  write_file(folder_ / "attachments/T/photo.PNG", 3, 'a');
  // The limit is inclusive: 20 * 1024 * 1024 is 20971520 bytes and still gives a preview, while
  // one byte more is refused.
  write_file(folder_ / "attachments/T/limit.png", 20 * 1024 * 1024);
  write_file(folder_ / "attachments/T/over.png", 20 * 1024 * 1024 + 1);
  write_file(folder_ / "attachments/T/notes.txt", 3);
  // This file exists beside the Vault, so attachments/../x.png would reach a real image if the
  // path were merely followed.
  write_file(folder_ / "x.png", 3);
  made_vault();
  auto h = host();
  auto preview = [&](const std::string& file) {
    return h->call("vault_attachment_preview", {{"path", vault()}, {"file", file}});
  };
  const std::string outside = "That attachment is not in the attachments folder.";
  // Three bytes of a, 0x61 each, make exactly four base64 characters, YWFh, with no padding. The
  // upper-case extension still counts as png.
  EXPECT_EQ(preview("attachments/T/photo.PNG")["ok"], "data:image/png;base64,YWFh");
  EXPECT_EQ(preview("attachments\\T\\photo.PNG")["ok"], "data:image/png;base64,YWFh");
  EXPECT_EQ(preview("attachments/../x.png")["err"], outside);
  // Refused for its shape: the folders U and V do not exist either, but the reply is not the one
  // for a missing file.
  EXPECT_EQ(preview("attachments/T/U/V/x.png")["err"], outside);
  EXPECT_EQ(preview("attachments/T/C:x.png")["err"], outside);
  EXPECT_EQ(preview("other/T/photo.PNG")["err"], outside);
  // A well-formed path to a missing file gets another message, which names only the file and not
  // its folder.
  EXPECT_EQ(preview("attachments/T/x.png")["err"],
            "\"x.png\" was not found in the attachments folder next to the Vault file. "
            "It may have been moved, renamed or deleted.");
  EXPECT_EQ(preview("attachments/T/notes.txt")["err"], "That file is not an image.");
  EXPECT_TRUE(preview("attachments/T/limit.png").contains("ok"));
  EXPECT_EQ(preview("attachments/T/over.png")["err"], "That image is too large to preview.");
}

TEST_F(VaultCommandsTest, OpenAndRevealGoThroughTheShell) {
  write_file(folder_ / "attachments/T/report.pdf", 3);
  made_vault();
  auto h = host();
  for (const char* cmd : {"vault_open_attachment", "vault_reveal_attachment"}) {
    EXPECT_EQ(h->call(cmd, {{"path", vault()}, {"file", "attachments/T/report.pdf"}})["ok"], nullptr) << cmd;
    // Two steps up from T lead to x beside the Vault, outside attachments, and both commands must
    // refuse it.
    EXPECT_EQ(h->call(cmd, {{"path", vault()}, {"file", "attachments/T/../../x"}})["err"],
              "That attachment is not in the attachments folder.")
        << cmd;
  }
}

}  // namespace
}  // namespace tallowin::vault
