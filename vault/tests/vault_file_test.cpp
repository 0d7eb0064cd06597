/*
 * Exercises the Vault file's whole life on real SQLite files: creating, opening, saving and
 * reading back, with permissions, damage and killed processes in the way. Content travels as
 * VaultData through open_vault and write_vault into the file, and returns through a fresh open and
 * read_vault, so a check sees what was stored. Where a state cannot come from the Vault code
 * itself, the test edits the file with plain SQL between two opens. Whole contents are mostly
 * compared as the text of vault_data_to_json, so one comparison covers tables, columns and rows
 * together.
 */
#include "vault/vault_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace tallowin::vault {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder and a file path of its own. The helpers open the file anew on every
// call and keep no handle, so nothing a test reads comes from an earlier connection.
class VaultFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs that run side by side out of each
    // other's files.
    folder_ = fs::temp_directory_path() / ("vault-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder behind under the same process id.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Only a name so far: the file appears once create_vault_file or raw_sql makes it.
    path_ = folder_ / "My Vault.vault";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs SQL on the file outside the Vault code, as another program would.
  void raw_sql(const std::string& sql) {
    auto db = Database::open(path_.string());
    // A failed ASSERT returns from this helper only; the test that called it carries on with the
    // failure recorded.
    ASSERT_TRUE(db.ok());
    auto status = db->exec(sql);
    ASSERT_TRUE(status.ok()) << status.error();
  }

  // Returns the first column of each result row, in the query's order. A query that needs several
  // columns has to join them into one, and its SQL must be valid, since no result is checked
  // before use.
  std::vector<std::string> texts(const std::string& sql) {
    auto db = Database::open(path_.string());
    auto stmt = db->prepare(sql);
    std::vector<std::string> out;
    while (stmt->step().value()) out.push_back(stmt->column_text(0));
    return out;
  }

  Result<VaultData> reopen_and_read() {
    auto db = open_vault(path_);
    if (!db.ok()) return Failure{db.error()};
    return read_vault(*db);
  }

  // Opens and writes as two steps, so a failure from write_vault arrives just as that function
  // words it.
  Status save(const VaultData& data) {
    auto db = open_vault(path_);
    if (!db.ok()) return Failure{db.error()};
    return write_vault(*db, data);
  }

  fs::path folder_;
  fs::path path_;
};

// The permission bits of `path`.
unsigned mode_of(const fs::path& path) {
  // Zeroed first, so that a failed stat yields mode 0 rather than leftover memory. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // Drops the file type and keeps the permission bits: a regular file's 0100600 becomes 0600.
  return info.st_mode & 07777;
}

// Runs `body` as an account that the permission bits hold back: the owner of
// the test's files when it is not root, else "nobody" for the while.
template <typename Body>
void as_ordinary_account(Body body) {
  // Root passes the permission checks these tests rely on, so only another account can be refused.
  if (geteuid() != 0) return body();
  // Changes the effective user id alone. The saved id stays root, which is what lets the process
  // switch back afterwards.
  ASSERT_EQ(seteuid(65534), 0);
  // A failed ASSERT inside the body leaves only the body, so the switch back to root below still
  // happens.
  body();
  ASSERT_EQ(seteuid(0), 0);
}

// Tests address this content by index, so the order matters: tables[0] is t1 with rows r1 and r2,
// tables[1] is t2 without rows or category. Cells are JSON text, and r2 leaves out c2 altogether.
VaultData sample() {
  VaultData data;
  data.tables.push_back({"t1",
                         "Tasks",
                         "Work",
                         {{"c1", "Title", "text"}, {"c2", "Done", "checkbox"}},
                         {{"r1", R"({"c1":"Write","c2":true})"}, {"r2", R"({"c1":"Ship"})"}}});
  data.tables.push_back({"t2", "People", "", {{"c3", "Name", "text"}}, {}});
  return data;
}

TEST_F(VaultFileTest, NewVaultHoldsOnlyTheMarkAndVersionOne) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"vault_columns", "vault_info", "vault_rows", "vault_tables"}));
  // Joins key and value because texts returns a single column.
  EXPECT_EQ(texts("SELECT key || '=' || value FROM vault_info ORDER BY key"),
            (std::vector<std::string>{"app=tallowin-vault", "version=1"}));
  auto data = reopen_and_read();
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_TRUE(data->tables.empty());
}

// Others on the computer can neither read the file nor its journal, whatever
// the process's umask lets through.
TEST_F(VaultFileTest, FileAndJournalAreTheOwnersAlone) {
  // With the usual mask 022, or a stricter 077, the mask itself could take bits away and hide a
  // file created too open. With 0, the 0600 below can only come from the creating code.
  const mode_t umask_before = umask(0);
  ASSERT_TRUE(create_vault_file(path_).ok());
  // The mask belongs to the whole process, so it is put back before anything else is created.
  umask(umask_before);
  EXPECT_EQ(mode_of(path_), 0600u);
  auto db = open_vault(path_);
  ASSERT_TRUE(db.ok()) << db.error();
  // The transaction stays open on purpose: SQLite's rollback journal is on disk only while a write
  // is pending, and ROLLBACK removes the need for it.
  ASSERT_TRUE(db->exec("BEGIN; INSERT INTO vault_tables (id, name, position) VALUES ('t', 'T', 0);").ok());
  const fs::path journal = path_.string() + "-journal";
  ASSERT_TRUE(fs::exists(journal));
  // SQLite gives the journal the permissions of the database file, so a private file is enough to
  // make the journal private.
  EXPECT_EQ(mode_of(journal), 0600u);
  ASSERT_TRUE(db->exec("ROLLBACK").ok());
}

TEST_F(VaultFileTest, CreateSaysWhyTheFileCannotBeMade) {
  auto status = create_vault_file(folder_ / "missing" / "New.vault");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Could not create the Vault file: No such file or directory.");

  const fs::path locked = folder_ / "locked";
  fs::create_directories(locked);
  // Mode 0555: the folder can be listed and entered, but no file can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The other account has to pass through this folder to reach the locked one. Without the execute
  // bits the refusal would come from here and prove nothing about the locked folder.
  fs::permissions(folder_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  as_ordinary_account([&] {
    auto refused = create_vault_file(locked / "New.vault");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Could not create the Vault file: Permission denied.");
  });
  EXPECT_FALSE(fs::exists(locked / "New.vault"));
}

// A save that the file's or the folder's permissions refuse says so rather
// than in the database library's words, and changes nothing.
TEST_F(VaultFileTest, SavingWhereWritingIsRefusedSaysWhy) {
  // Lets the other account pass through to the subfolders made below.
  fs::permissions(folder_, fs::perms::all);
  // The permissions are those in force during the refused save, set after the first save has
  // succeeded.
  struct Case {
    const char* label;
    fs::perms file;
    fs::perms folder;
    const char* message;
  };
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // A folder without execute bits could not be entered at all, so these are kept and only writing
  // is withheld.
  const auto folder_read_only = read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // In the second case the file itself is writable, yet the save must fail: SQLite has to create
  // its journal beside the file, in the folder.
  const Case cases[] = {
      {"read-only file", read_only, fs::perms::all,
       "This Vault file is read-only, so your changes cannot be saved to it."},
      {"read-only folder", fs::perms::all, folder_read_only,
       "The folder of this Vault file is read-only, so your changes cannot be saved there."},
  };
  for (const Case& c : cases) {
    const fs::path sub = folder_ / c.label;
    fs::create_directories(sub);
    fs::permissions(sub, fs::perms::all);
    const fs::path vault = sub / "Shared.vault";
    ASSERT_TRUE(create_vault_file(vault).ok());
    ASSERT_TRUE(save_vault_file(vault, sample()).ok());
    // Replaces the owner-only mode from creation, so the other account can at least read the file
    // and is stopped by the missing write permission alone.
    fs::permissions(vault, c.file);
    fs::permissions(sub, c.folder);
    VaultData changed = sample();
    changed.tables[0].name = "Changed";
    as_ordinary_account([&] {
      auto status = save_vault_file(vault, changed);
      ASSERT_FALSE(status.ok()) << c.label;
      EXPECT_EQ(status.error(), c.message) << c.label;
    });
    // Makes the folder writable again, so the file can be opened normally here and TearDown can
    // delete what is inside.
    fs::permissions(sub, fs::perms::all);
    auto db = open_vault(vault);
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(read_vault(*db)->tables[0].name, "Tasks") << c.label;
  }
}

TEST_F(VaultFileTest, CreateReplacesAFileButNotAFolder) {
  // Opening a missing path creates a database there, so this leaves a valid SQLite file that is
  // not a Vault for the next call to replace.
  raw_sql("CREATE TABLE other (x); INSERT INTO other VALUES (1);");
  ASSERT_TRUE(create_vault_file(path_).ok());
  EXPECT_TRUE(texts("SELECT name FROM sqlite_master WHERE name = 'other'").empty());

  fs::create_directories(folder_ / "Taken.vault");
  auto status = create_vault_file(folder_ / "Taken.vault");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Could not replace that file.");
}

TEST_F(VaultFileTest, SavesAndReadsBackTheWholeContent) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  VaultData data = sample();
  // White space by the page's rule: no-break and ideographic spaces as well.
  data.tables[0].category = "\xC2\xA0 Work \t\xE3\x80\x80";
  // The keys are given out of order at both levels, b before a and y before x, to show that the
  // stored text sorts them.
  data.tables[0].columns.push_back({"c9", "Extra", "text", {{"b", 2}, {"a", {{"y", 1}, {"x", 0}}}}});
  ASSERT_TRUE(save(data).ok());
  EXPECT_EQ(texts("SELECT options FROM vault_columns WHERE id = 'c9'"),
            (std::vector<std::string>{R"({"a":{"x":0,"y":1},"b":2})"}));

  auto read = reopen_and_read();
  ASSERT_TRUE(read.ok()) << read.error();
  // The one expected difference from what was saved: the category comes back trimmed.
  data.tables[0].category = "Work";
  EXPECT_EQ(vault_data_to_json(*read), vault_data_to_json(data));
  // Extra properties stand directly in the column's object after id, name and kind, not under a
  // key of their own.
  EXPECT_NE(vault_data_to_json(*read).find(R"({"id":"c9","name":"Extra","kind":"text","a":{"x":0,"y":1},"b":2})"),
            std::string::npos);
}

// The version is worked out afresh at each save and can fall again: 4 for a subtable that contains
// a files column, 2 for a list column, 1 once only text and checkbox columns remain.
TEST_F(VaultFileTest, VersionFollowsTheSavedContent) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  auto version = [&] { return texts("SELECT value FROM vault_info WHERE key = 'version'").at(0); };
  VaultData data = sample();
  data.tables[1].columns.push_back(
      {"c4", "Parts", "subtable", {{"columns", Json::array({{{"id", "s"}, {"kind", "files"}}})}}});
  ASSERT_TRUE(save(data).ok());
  EXPECT_EQ(version(), "4");
  // Replaces the whole column, including the nested columns in its properties.
  data.tables[1].columns.back() = {"c4", "Pick", "list"};
  ASSERT_TRUE(save(data).ok());
  EXPECT_EQ(version(), "2");
  data.tables[1].columns.pop_back();
  ASSERT_TRUE(save(data).ok());
  EXPECT_EQ(version(), "1");
}

TEST_F(VaultFileTest, OpenChecksMarkAndVersion) {
  struct Case {
    const char* label;
    std::string setup;  // SQL run on a new Vault
    const char* error;  // nullptr: opens
  };
  const char* kTooNew = "This Vault was saved by a newer Tallowin. Update the app to open it.";
  // 4 is the highest version that opens. +5 and 0005 count as 5 and are refused, while abc, 5.0, a
  // number too large for 64 bits and a missing row do not stop the open. The app mark has no such
  // leeway: a wrong mark or a missing table means the file is no Vault.
  const Case cases[] = {
      {"version 5", "UPDATE vault_info SET value = '5' WHERE key = 'version'", kTooNew},
      {"version +5", "UPDATE vault_info SET value = '+5' WHERE key = 'version'", kTooNew},
      {"version 0005", "UPDATE vault_info SET value = '0005' WHERE key = 'version'", kTooNew},
      {"version abc", "UPDATE vault_info SET value = 'abc' WHERE key = 'version'", nullptr},
      {"version 5.0", "UPDATE vault_info SET value = '5.0' WHERE key = 'version'", nullptr},
      {"version huge", "UPDATE vault_info SET value = '99999999999999999999' WHERE key = 'version'", nullptr},
      {"no version", "DELETE FROM vault_info WHERE key = 'version'", nullptr},
      {"version 4", "UPDATE vault_info SET value = '4' WHERE key = 'version'", nullptr},
      {"wrong mark", "UPDATE vault_info SET value = 'other' WHERE key = 'app'", "That file is not a Tallowin Vault."},
      {"no info", "DROP TABLE vault_info", "That file is not a Tallowin Vault."},
  };
  for (const Case& c : cases) {
    // Creating replaces the file, so each case starts from a new Vault and not from the previous
    // case's edits.
    ASSERT_TRUE(create_vault_file(path_).ok());
    raw_sql(c.setup);
    auto db = open_vault(path_);
    if (c.error) {
      ASSERT_FALSE(db.ok()) << c.label;
      EXPECT_EQ(db.error(), c.error) << c.label;
    } else {
      EXPECT_TRUE(db.ok()) << c.label << ": " << db.error();
    }
  }
}

TEST_F(VaultFileTest, OpenRefusesWhatIsNotAVaultFile) {
  struct Case {
    const char* label;
    fs::path path;
    const char* error;
  };
  // A folder with the right extension gets the same answer as a missing file.
  fs::create_directories(folder_ / "folder.vault");
  FILE* text = std::fopen((folder_ / "notes.vault").c_str(), "w");
  std::fputs("just some text, long enough to not be a database header at all\n", text);
  std::fclose(text);
  const Case cases[] = {
      {"missing", folder_ / "gone.vault", "The Vault file was not found. It may have been moved or deleted."},
      {"folder", folder_ / "folder.vault", "The Vault file was not found. It may have been moved or deleted."},
      {"text file", folder_ / "notes.vault", "That file is not a Tallowin Vault."},
  };
  for (const Case& c : cases) {
    auto db = open_vault(c.path);
    ASSERT_FALSE(db.ok()) << c.label;
    EXPECT_EQ(db.error(), c.error) << c.label;
  }
}

TEST_F(VaultFileTest, OldFileGainsOptionsAndCategory) {
  // The older layout: vault_tables has no category column and vault_columns has no options column,
  // but the mark and version are valid.
  raw_sql(R"(
    CREATE TABLE vault_info (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE vault_tables (id TEXT PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL);
    CREATE TABLE vault_columns (id TEXT PRIMARY KEY, table_id TEXT NOT NULL, name TEXT NOT NULL,
                                kind TEXT NOT NULL, position INTEGER NOT NULL);
    CREATE TABLE vault_rows (id TEXT PRIMARY KEY, table_id TEXT NOT NULL, position INTEGER NOT NULL,
                             cells TEXT NOT NULL);
    INSERT INTO vault_info VALUES ('app', 'tallowin-vault'), ('version', '1');
    INSERT INTO vault_tables VALUES ('t1', 'Old', 0);
    INSERT INTO vault_columns VALUES ('c1', 't1', 'Title', 'text', 0);
    INSERT INTO vault_rows VALUES ('r1', 't1', 0, '{"c1":"kept"}');)");
  auto data = reopen_and_read();
  ASSERT_TRUE(data.ok()) << data.error();
  // The added columns read as nothing: an empty category, and no extra properties on the column.
  EXPECT_EQ(vault_data_to_json(*data),
            R"({"tables":[{"id":"t1","name":"Old","category":"","columns":[{"id":"c1","name":"Title","kind":"text"}],)"
            R"("rows":[{"id":"r1","cells":{"c1":"kept"}}]}]})");
  // The columns must now exist in the file itself, not merely be filled in for the returned data.
  EXPECT_EQ(texts("SELECT count(*) FROM pragma_table_info('vault_columns') WHERE name = 'options'").at(0), "1");
  EXPECT_EQ(texts("SELECT count(*) FROM pragma_table_info('vault_tables') WHERE name = 'category'").at(0), "1");
}

// Text the page would read differently from the file (the escape of a lone
// surrogate, bytes that are not UTF-8) comes repaired as the page reads it,
// so that the page can save back what it read.
TEST_F(VaultFileTest, TextThePageWouldReadDifferentlyComesRepaired) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  ASSERT_TRUE(save(sample()).ok());
  raw_sql(R"(UPDATE vault_rows SET cells = '{"c1":"a\ud800b","c2":"\udc00\ud83d\ude00"}' WHERE id = 'r1';)"
          "UPDATE vault_rows SET cells = CAST(X'7B226331223A2278E282FF79227D' AS TEXT) WHERE id = 'r2';"
          R"(UPDATE vault_columns SET options = '{"hint":"\udbff"}' WHERE id = 'c1';)");
  auto data = reopen_and_read();
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->tables[0].rows[0].cells, R"({"c1":"a\ufffdb","c2":"\ufffd\ud83d\ude00"})");
  // EF BF BD is U+FFFD in UTF-8; here the replacement is the character itself, because raw bytes
  // were repaired and not an escape.
  EXPECT_EQ(data->tables[0].rows[1].cells, "{\"c1\":\"x\xEF\xBF\xBD\xEF\xBF\xBDy\"}");
  // Properties are held as parsed JSON, so the repaired escape shows up as a character.
  EXPECT_EQ(data->tables[0].columns[0].properties, (Json{{"hint", "\xEF\xBF\xBD"}}));
  auto db = open_vault(path_);
  // The direct route from file to JSON must make the same repairs as reading into VaultData first.
  EXPECT_EQ(read_vault_json(*db).value(), vault_data_to_json(*data));
  // What the page sends back is accepted as it is.
  EXPECT_TRUE(vault_data_from_json(OrderedJson::parse(vault_data_to_json(*data))).ok());
}

TEST_F(VaultFileTest, DamagedJsonReadsAsEmpty) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  ASSERT_TRUE(save(sample()).ok());
  raw_sql(
      "UPDATE vault_rows SET cells = 'not json' WHERE id = 'r1';"
      "UPDATE vault_rows SET cells = '[1,2]' WHERE id = 'r2';"
      "UPDATE vault_columns SET options = '{broken' WHERE id = 'c1';");
  auto data = reopen_and_read();
  ASSERT_TRUE(data.ok()) << data.error();
  // Damage costs only the value it sits in; the rows, the column and the rest of the Vault still
  // read. Valid JSON is not enough, either: [1,2] parses, but cells must be an object.
  EXPECT_EQ(data->tables[0].rows[0].cells, "{}");
  EXPECT_EQ(data->tables[0].rows[1].cells, "{}");
  EXPECT_EQ(data->tables[0].columns[0].properties, Json::object());
}

// Rows are read as stored when that is the order of their positions, and
// sorted when another program stored them otherwise; the page's JSON is
// written straight from the file just as read_vault reads it.
TEST_F(VaultFileTest, RowsReadInTheOrderOfTheirPositions) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  VaultData data = sample();
  // Adds r3 to r6 after the sample's r1 and r2.
  for (int r = 3; r <= 6; ++r) data.tables[0].rows.push_back({"r" + std::to_string(r), "{}"});
  ASSERT_TRUE(save(data).ok());
  // Returns the row ids in reading order, each followed by a space, and checks on the way that
  // both readers agree.
  const auto order = [&] {
    auto read = reopen_and_read();
    EXPECT_TRUE(read.ok());
    auto db = open_vault(path_);
    EXPECT_EQ(read_vault_json(*db).value(), vault_data_to_json(*read));
    std::string ids;
    for (const VaultRow& row : read->tables[0].rows) ids += row.id + " ";
    return ids;
  };
  EXPECT_EQ(order(), "r1 r2 r3 r4 r5 r6 ");
  struct Case {
    const char* positions;  // SQL for each row's new position
    const char* order;
  };
  // The first case must run first, since its ELSE keeps the positions from the save. It gives r1 9
  // and r4 -1, so r4 leads and r1 ends. The second turns n into 7 - n, a plain reversal. In the
  // third, 2x cannot become a number and stays text, which SQLite sorts after all numbers, so r3
  // comes last.
  const Case cases[] = {
      {"CASE id WHEN 'r1' THEN 9 WHEN 'r4' THEN -1 ELSE position END", "r4 r2 r3 r5 r6 r1 "},
      {"7 - CAST(substr(id, 2) AS INTEGER)", "r6 r5 r4 r3 r2 r1 "},
      {"CASE id WHEN 'r3' THEN '2x' ELSE CAST(substr(id, 2) AS INTEGER) END", "r1 r2 r4 r5 r6 r3 "},
  };
  for (const Case& c : cases) {
    raw_sql(std::string("UPDATE vault_rows SET position = ") + c.positions + " WHERE table_id = 't1';");
    EXPECT_EQ(order(), c.order) << c.positions;
  }
  // SQL promises no order among equal positions, so the expected order is asked of SQLite below
  // instead of being written out.
  raw_sql("UPDATE vault_rows SET position = 3 WHERE table_id = 't1';");  // ties, as SQLite sorts them
  auto db = open_vault(path_);
  auto read = read_vault(*db);
  ASSERT_TRUE(read.ok());
  std::vector<std::string> ids;
  for (const VaultRow& row : read->tables[0].rows) ids.push_back(row.id);
  EXPECT_EQ(ids, texts("SELECT id FROM vault_rows WHERE table_id = 't1' ORDER BY position"));
}

TEST_F(VaultFileTest, FailedSaveKeepsThePreviousContent) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  ASSERT_TRUE(save(sample()).ok());
  VaultData twice = sample();
  // Both tables now claim t1, so the save fails on the second table, when it is already under way.
  twice.tables[1].id = "t1";
  auto status = save(twice);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "UNIQUE constraint failed: vault_tables.id");
  auto data = reopen_and_read();
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(vault_data_to_json(*data), vault_data_to_json(sample()));
}

// A save is all or nothing even when the process dies in the middle of it.
TEST_F(VaultFileTest, KilledSavesLeaveThePreviousOrTheNewContent) {
  ASSERT_TRUE(create_vault_file(path_).ok());
  // Builds content that shows its origin everywhere: the generation is in each table's name and
  // picks the letter that fills each cell, so a mix of two saves cannot equal either. The 9000
  // rows make a save long enough for a kill to land inside it.
  auto big = [](int generation) {
    VaultData data;
    for (int t = 0; t < 3; ++t) {
      VaultTable table{"t" + std::to_string(t), "Table " + std::to_string(generation), "", {{"c", "C", "text"}}, {}};
      for (int r = 0; r < 3000; ++r)
        table.rows.push_back({"r" + std::to_string(t) + "-" + std::to_string(r),
                              R"({"c":")" + std::string(40, static_cast<char>('a' + generation % 26)) + R"("})"});
      data.tables.push_back(std::move(table));
    }
    return data;
  };
  // A fixed seed repeats the same series of waits on each run.
  std::mt19937 random(12345);
  int generation = 0;
  for (int round = 0; round < 50; ++round) {
    // The child saves generation+1, +2, … until killed; the file must then
    // hold one complete generation that the child started to write or had written.
    const int first = generation;
    pid_t child = fork();
    if (child == 0) {
      for (int g = first + 1;; ++g) {
        auto db = open_vault(path_);
        // _exit ends the child at once, without running the test program's exit handlers or its
        // remaining tests a second time.
        if (!db.ok() || !write_vault(*db, big(g)).ok()) _exit(1);
      }
    }
    // Waits 2 to 60 milliseconds, so kills fall at different points of opening and saving.
    usleep(std::uniform_int_distribution<useconds_t>(2000, 60000)(random));
    kill(child, SIGKILL);
    // Waits until the child is really gone; until then it could still hold locks on the file.
    waitpid(child, nullptr, 0);

    // If the kill left a journal behind, SQLite rolls the unfinished save back when the file is
    // next read.
    auto data = reopen_and_read();
    ASSERT_TRUE(data.ok()) << "after kill " << round << ": " << data.error();
    // An empty Vault is acceptable only until a first generation has been seen; after that it
    // would mean lost content.
    if (data->tables.empty()) {
      ASSERT_EQ(first, 0) << "content lost after kill " << round;
      continue;
    }
    const std::string& name = data->tables[0].name;
    // Takes the number after the space, so "Table 12" gives 12. It is also where the next round's
    // child continues.
    generation = std::stoi(name.substr(name.find(' ') + 1));
    // Equal is fine: the child may have died before its first save was complete.
    ASSERT_GE(generation, first);
    EXPECT_EQ(vault_data_to_json(*data), vault_data_to_json(big(generation))) << "after kill " << round;
  }
}

}  // namespace
}  // namespace tallowin::vault
