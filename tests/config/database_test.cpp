/*
 * Tests of the SQLite configuration database. They cover where it is created, the exact
 * seven-table schema and connection settings, and the renaming of tables and setting keys from the
 * earlier schema. They also cover settings reads and writes, router routes saved whole, and values
 * of every storage class written back unchanged. Write transactions are checked as all-or-nothing
 * with savepoints for nested units, and files that are not a database or are damaged are shown to
 * be reported without being written to. A final test runs concurrent writers in child processes,
 * each with its own connection, to check that no transaction is lost.
 */
#include "config/database.h"

#include <gtest/gtest.h>

#include "common/fatal.h"
#include "config/locations.h"
#include "db_test_util.h"
#include "support/fake_host.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

namespace fs = std::filesystem;
using testing::open_db;
using testing::raw_rows;
using testing::RawFile;
using Rows = std::vector<std::vector<std::string>>;

// Each test gets a fresh temporary directory, so the database file never exists before the test
// opens it.
class DatabaseFile : public ::testing::Test {
 protected:
  test::TempDir tmp;
  fs::path file() const { return tmp / "quarn-ovrex.db"; }
};

TEST_F(DatabaseFile, OpenInAnEmptyBaseDirectoryCreatesTheFileInTheHome) {
  // The fake host provides HOME and the executable path, and the seams stay installed until
  // `seams` goes out of scope, so Database::open resolves its location from these fakes.
  test::FakeHost fake;
  fake.env["HOME"] = (tmp / "home").string();
  fake.executable = tmp / "bin/quarn-ovrex";
  ScopedHostSeams seams(fake.seams());
  auto db = Database::open();
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->path(), tmp / "home/.config/ovrex/quarn-ovrex.db");
  EXPECT_TRUE(fs::is_regular_file(db->path()));
  EXPECT_EQ(db->secret_key_path(), tmp / "home/.config/ovrex/orbiq-secret.key");
  // A freshly created file holds no settings, so it does not count as populated.
  EXPECT_FALSE(db->is_populated());
}

TEST_F(DatabaseFile, CreatesTheSevenTablesWithTheirExactColumns) {
  Database db = open_db(file());
  // Ordering by rowid of sqlite_master gives the creation order of the tables.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            (Rows{{"settings"}, {"launchpads"}, {"launchpad_order"}, {"layouts"}, {"orbiq_trusted_nodes"},
                  {"orbiq_known_nodes"}, {"router_routes"}}));
  // name, declared type, not null, default, primary key position
  const std::pair<const char*, Rows> tables[] = {
      {"settings", {{"key", "TEXT", "0", "NULL", "1"}, {"value", "TEXT", "1", "NULL", "0"}}},
      {"launchpads",
       {{"name", "TEXT", "0", "NULL", "1"}, {"layout", "TEXT", "1", "NULL", "0"},
        {"quadrant_sources", "TEXT", "1", "NULL", "0"}}},
      {"launchpad_order", {{"idx", "INTEGER", "0", "NULL", "1"}, {"name", "TEXT", "1", "NULL", "0"}}},
      {"layouts", {{"name", "TEXT", "0", "NULL", "1"}, {"boxes", "TEXT", "1", "NULL", "0"}}},
      {"orbiq_trusted_nodes",
       {{"node_id", "TEXT", "0", "NULL", "1"}, {"public_key", "TEXT", "1", "NULL", "0"},
        {"label", "TEXT", "0", "NULL", "0"}}},
      {"orbiq_known_nodes",
       {{"node_id", "TEXT", "0", "NULL", "1"}, {"addr", "TEXT", "1", "NULL", "0"},
        {"public_key", "TEXT", "1", "NULL", "0"}, {"label", "TEXT", "0", "NULL", "0"},
        {"role", "INTEGER", "1", "2", "0"}}},
      {"router_routes",
       {{"idx", "INTEGER", "0", "NULL", "1"}, {"name", "TEXT", "1", "NULL", "0"},
        {"target_source", "TEXT", "0", "NULL", "0"}}},
  };
  // Each table must match its declared columns exactly and start empty. The not-null flag reflects
  // only the declaration, which is why the TEXT primary keys show 0.
  for (const auto& [table, columns] : tables) {
    EXPECT_EQ(raw_rows(db.handle(), std::string("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('") +
                                        table + "')"),
              columns)
        << table;
    EXPECT_EQ(raw_rows(db.handle(), std::string("SELECT COUNT(*) FROM ") + table), (Rows{{"0"}})) << table;
  }
}

TEST_F(DatabaseFile, ConnectionRunsInWalModeWithForeignKeysOn) {
  Database db = open_db(file());
  // WAL mode lets another connection read while one writes, and the 5000 ms busy timeout makes a
  // connection wait for a lock instead of failing at once. Both are relied on by the tests with
  // two handles and two processes.
  EXPECT_EQ(raw_rows(db.handle(), "PRAGMA journal_mode"), (Rows{{"wal"}}));
  EXPECT_EQ(raw_rows(db.handle(), "PRAGMA foreign_keys"), (Rows{{"1"}}));
  EXPECT_EQ(raw_rows(db.handle(), "PRAGMA busy_timeout"), (Rows{{"5000"}}));
}

TEST_F(DatabaseFile, RenamesTheTablesAndKeysOfTheEarlierSchema) {
  {
    RawFile old(file());
    old.exec(
        "CREATE TABLE pads (name TEXT PRIMARY KEY, layout TEXT NOT NULL, quadrant_sources TEXT NOT NULL);"
        "CREATE TABLE pad_order (idx INTEGER PRIMARY KEY, name TEXT NOT NULL);"
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO pads VALUES ('A', '2x2', '[]');"
        "INSERT INTO pad_order VALUES (0, 'A');"
        "INSERT INTO settings VALUES ('pad_count', '9'), ('output_pads_enabled', 'true'),"
        " ('last_active_pad', 'A');");
  }
  Database db = open_db(file());
  EXPECT_EQ(raw_rows(db.handle(), "SELECT * FROM launchpads"), (Rows{{"A", "2x2", "[]"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT * FROM launchpad_order"), (Rows{{"0", "A"}}));
  // The earlier tables are renamed, not copied, so the old names are gone.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('pads', 'pad_order')"),
            (Rows{{"0"}}));
  // Each earlier setting key is renamed and keeps its value.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT key, value FROM settings ORDER BY key"),
            (Rows{{"last_active_launchpad", "A"}, {"launchpad_count", "9"}, {"output_launchpads_enabled", "true"}}));
}

// Because a launchpads table already exists, pads is left as it is and pad_order is not renamed
// either. The new launchpad_order table is created empty.
TEST_F(DatabaseFile, OldTableNextToItsNewNameIsLeftUntouchedAndStopsTheSecondRename) {
  {
    RawFile old(file());
    old.exec(
        "CREATE TABLE pads (name TEXT PRIMARY KEY, layout TEXT NOT NULL, quadrant_sources TEXT NOT NULL);"
        "CREATE TABLE launchpads (name TEXT PRIMARY KEY, layout TEXT NOT NULL, quadrant_sources TEXT NOT NULL);"
        "CREATE TABLE pad_order (idx INTEGER PRIMARY KEY, name TEXT NOT NULL);"
        "INSERT INTO pads VALUES ('old', '1x1', '[]');"
        "INSERT INTO pad_order VALUES (0, 'old');");
  }
  Database db = open_db(file());
  EXPECT_EQ(raw_rows(db.handle(), "SELECT * FROM pads"), (Rows{{"old", "1x1", "[]"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT * FROM pad_order"), (Rows{{"0", "old"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM launchpads"), (Rows{{"0"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM launchpad_order"), (Rows{{"0"}}));
}

// When both the old and the new key exist, neither is renamed or removed, and reads use the new
// key.
TEST_F(DatabaseFile, OldAndNewKeyBothStayAndTheNewOneIsRead) {
  {
    RawFile old(file());
    old.exec(
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO settings VALUES ('last_active_pad', 'old'), ('last_active_launchpad', 'new');");
  }
  Database db = open_db(file());
  EXPECT_EQ(raw_rows(db.handle(), "SELECT key, value FROM settings ORDER BY key"),
            (Rows{{"last_active_launchpad", "new"}, {"last_active_pad", "old"}}));
  EXPECT_EQ(db.get_setting("last_active_launchpad"), "new");
}

TEST_F(DatabaseFile, SettingsAreInsertedReplacedAndKeptEmpty) {
  Database db = open_db(file());
  EXPECT_EQ(db.get_setting("a"), std::nullopt);
  EXPECT_TRUE(db.set_setting("a", "1"));
  EXPECT_TRUE(db.set_setting("a", "2"));
  EXPECT_TRUE(db.set_setting("b", ""));
  EXPECT_EQ(db.get_setting("a"), "2");
  EXPECT_EQ(db.get_setting("b"), "") << "an empty value is present, not absent";
  // Key "a" keeps rowid 1 after its second write, which shows the value is updated in place:
  // deleting and reinserting the row would have given it rowid 3.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT rowid, key, value FROM settings ORDER BY rowid"),
            (Rows{{"1", "a", "2"}, {"2", "b", ""}}));
  EXPECT_TRUE(db.is_populated());
  ASSERT_TRUE(db.delete_setting("a"));
  EXPECT_EQ(db.get_setting("a"), std::nullopt);
}

// The key holds quotes and SQL text, yet it is stored and found as plain text and the settings
// table still exists.
TEST_F(DatabaseFile, KeysAndValuesTravelAsBoundParameters) {
  Database db = open_db(file());
  const std::string hostile = "x'); DROP TABLE settings; --";
  EXPECT_TRUE(db.set_setting(hostile, hostile));
  EXPECT_EQ(db.get_setting(hostile), hostile);
  // Nothing was stored under the text before the quote, so no part of the key was run as SQL.
  EXPECT_EQ(db.get_setting("x"), std::nullopt);
}

TEST_F(DatabaseFile, ValueThatIsNotTextReadsAsAbsent) {
  Database db = open_db(file());
  // A blob and a text value holding bytes that are not valid UTF-8 both read as if the key were
  // absent.
  testing::raw_exec(db.handle(), "INSERT INTO settings VALUES ('blob', X'0102'), ('bad', CAST(X'FF' AS TEXT))");
  EXPECT_EQ(db.get_setting("blob"), std::nullopt);
  EXPECT_EQ(db.get_setting("bad"), std::nullopt) << "invalid UTF-8";
}

// Each write commits on its own, so the other handle reads it at once.
TEST_F(DatabaseFile, TwoHandlesOnOneFileSeeEachOthersWritesAtOnce) {
  Database first = open_db(file());
  Database second = open_db(file());
  EXPECT_TRUE(first.set_setting("k", "from first"));
  EXPECT_EQ(second.get_setting("k"), "from first");
  EXPECT_TRUE(second.set_setting("k", "from second"));
  EXPECT_EQ(first.get_setting("k"), "from second");
}

// Each save replaces the whole table, numbering the rows from idx 0 in list order. A missing
// source is stored as SQL NULL, and an empty list empties the table.
TEST_F(DatabaseFile, RouterRoutesAreSavedWholeAndReadBackInOrder) {
  Database db = open_db(file());
  EXPECT_TRUE(db.save_router_routes({{"Out 1", "CAM A"}, {"Out 2", std::nullopt}, {"Out 3", "CAM C"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT idx, name, target_source FROM router_routes"),
            (Rows{{"0", "Out 1", "CAM A"}, {"1", "Out 2", "NULL"}, {"2", "Out 3", "CAM C"}}));
  EXPECT_EQ(db.load_router_routes().value(),
            (std::vector<RouterRoute>{{"Out 1", "CAM A"}, {"Out 2", std::nullopt}, {"Out 3", "CAM C"}}));
  EXPECT_TRUE(db.save_router_routes({{"Only", std::nullopt}}));
  EXPECT_EQ(db.load_router_routes().value(), (std::vector<RouterRoute>{{"Only", std::nullopt}}));
  EXPECT_TRUE(db.save_router_routes({}));
  EXPECT_TRUE(db.load_router_routes().value().empty());
}

// Rows whose name or source is a blob are dropped from the routes, while a row with a NULL source
// is kept with no target.
TEST_F(DatabaseFile, RouterRowsThatCannotBeReadAreSkipped) {
  Database db = open_db(file());
  testing::raw_exec(db.handle(),
                    "INSERT INTO router_routes VALUES (0, X'00', NULL), (1, 'good', 'src'), (2, 'blob target', X'01'),"
                    " (3, 'no target', NULL)");
  EXPECT_EQ(db.load_router_routes().value(), (std::vector<RouterRoute>{{"good", "src"}, {"no target", std::nullopt}}));
}

// Rows that do not read as routes come back from the load as stored, with the reason; written
// back, every value keeps its storage class and its bytes.
TEST_F(DatabaseFile, RouterRowsOfEveryKindAreWrittenBackExactlyAsStored) {
  Database db = open_db(file());
  testing::raw_exec(db.handle(),
                    "INSERT INTO router_routes VALUES (0, 'ok', 'src'), (1, X'', NULL), (2, CAST(X'41FF' AS TEXT), NULL),"
                    " (3, 'a' || char(0) || 'b', NULL), (4, 'x', X'00FF'), (5, 'y', CAST(X'FE' AS TEXT))");
  const std::string bytes =
      "SELECT idx, typeof(name), hex(name), typeof(target_source), hex(target_source) FROM router_routes ORDER BY idx";
  const Rows before = raw_rows(db.handle(), bytes);
  // The name with an embedded NUL byte is stored as three bytes of text, not cut at the NUL.
  ASSERT_EQ(before[3], (std::vector<std::string>{"3", "text", "610062", "null", ""}));
  const std::vector<StoredRouterRow> rows = testing::ok(db.load_router_rows());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].route().value(), (RouterRoute{"ok", "src"}));
  // An embedded NUL does not stop a name from reading as a route; judging the name is left to the
  // router.
  EXPECT_EQ(rows[3].route().value(), (RouterRoute{std::string("a\0b", 3), std::nullopt})) << "the router judges names";
  const std::pair<std::size_t, const char*> refused[] = {
      {1, "the stored name is a blob"},
      {2, "the stored name is text that is not UTF-8"},
      {4, "the stored source is a blob"},
      {5, "the stored source is text that is not UTF-8"},
  };
  for (const auto& [row, reason] : refused) {
    ASSERT_FALSE(rows[row].route()) << row;
    EXPECT_EQ(rows[row].route().error(), reason) << row;
  }
  EXPECT_EQ(db.load_router_routes().value(), (std::vector<RouterRoute>{{"ok", "src"}, {std::string("a\0b", 3), std::nullopt}}))
      << "the routes are the rows that read";

  // Saving the raw rows into the emptied table must restore the same storage class and hex bytes
  // for every row.
  testing::raw_exec(db.handle(), "DELETE FROM router_routes");
  ASSERT_TRUE(db.save_router_rows(rows));
  EXPECT_EQ(raw_rows(db.handle(), bytes), before);
}

// A column without a declared type holds every storage class; each is read and bound back with
// its class and its content.
TEST_F(DatabaseFile, AStoredValueOfEveryClassIsBoundBackUnchanged) {
  Database db = open_db(file());
  testing::raw_exec(db.handle(), "CREATE TABLE anything (n INTEGER PRIMARY KEY, v);"
                                 "INSERT INTO anything VALUES (0, NULL), (1, -7), (2, 2.5), (3, 'text'),"
                                 " (4, CAST(X'41FF00' AS TEXT)), (5, X''), (6, X'00FF')");
  const std::string bytes = "SELECT n, typeof(v), hex(v), quote(v) FROM anything ORDER BY n";
  const Rows before = raw_rows(db.handle(), bytes);
  ASSERT_EQ(before.size(), 7u);
  std::vector<StoredValue> values;
  {
    // The read statement ends with this block, before the rows are deleted.
    auto read = db.prepare("SELECT v FROM anything ORDER BY n");
    ASSERT_TRUE(read) << read.error();
    while (read->step() == Statement::Step::Row) values.push_back(read->value(0));
  }
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[2].kind, StoredValue::Kind::Real);
  // The text value keeps its invalid byte and its trailing NUL, as three bytes.
  EXPECT_EQ(values[4].bytes, std::string("A\xFF\0", 3));
  testing::raw_exec(db.handle(), "DELETE FROM anything");
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A new statement is prepared for each row, and ?1 and ?2 are bound by position.
    auto write = db.prepare("INSERT INTO anything (n, v) VALUES (?1, ?2)");
    ASSERT_TRUE(write) << write.error();
    EXPECT_TRUE(write->bind(1, static_cast<std::int64_t>(i)).bind(2, values[i]).run());
  }
  EXPECT_EQ(raw_rows(db.handle(), bytes), before);
}

// The whole rewrite runs as one unit, so when the insert of "bad" aborts, the earlier routes are
// still there. The trigger's message is passed on after the save's own prefix.
TEST_F(DatabaseFile, FailedRouteSaveKeepsTheRoutesSavedBefore) {
  Database db = open_db(file());
  EXPECT_TRUE(db.save_router_routes({{"A", "x"}, {"B", std::nullopt}}));
  // A trigger makes the second insert fail halfway through the rewrite.
  testing::raw_exec(db.handle(),
                    "CREATE TRIGGER refuse BEFORE INSERT ON router_routes WHEN NEW.name = 'bad' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto st = db.save_router_routes({{"C", std::nullopt}, {"bad", std::nullopt}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to save router routes: refused");
  EXPECT_EQ(db.load_router_routes().value(), (std::vector<RouterRoute>{{"A", "x"}, {"B", std::nullopt}}));
}

TEST_F(DatabaseFile, WriteTransactionCommitsOrRollsBackAsAWhole) {
  Database db = open_db(file());
  Database other = open_db(file());
  // The second handle cannot see the first setting until the commit, and the transaction is still
  // open while the closure runs.
  ASSERT_TRUE(db.write_transaction([&]() -> Status {
    EXPECT_TRUE(db.in_transaction());
    if (auto st = db.set_setting("a", "1"); !st) return st;
    EXPECT_EQ(other.get_setting("a"), std::nullopt) << "not visible before the commit";
    return db.set_setting("b", "2");
  }));
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(other.get_setting("b"), "2");

  // The closure's error is returned unchanged, and its write of "changed" is rolled back.
  Status failed = db.write_transaction([&]() -> Status {
    (void)db.set_setting("a", "changed");
    return make_error("stop");
  });
  EXPECT_EQ(failed.error(), "stop");
  EXPECT_EQ(db.get_setting("a"), "1");
}

// A write transaction started inside another one becomes a savepoint. A failing inner unit rolls
// back only its own writes, and the outer one goes on.
TEST_F(DatabaseFile, NestedUnitsUseSavepointsOfTheEnclosingTransaction) {
  Database db = open_db(file());
  ASSERT_TRUE(db.write_transaction([&]() -> Status {
    (void)db.set_setting("outer", "1");
    Status inner_failed = db.write_transaction([&]() -> Status {
      (void)db.set_setting("inner", "lost");
      return make_error("inner");
    });
    EXPECT_FALSE(inner_failed);
    EXPECT_TRUE(db.in_transaction()) << "the outer transaction goes on";
    return db.write_transaction([&] { return db.set_setting("inner2", "kept"); });
  }));
  EXPECT_EQ(db.get_setting("outer"), "1");
  EXPECT_EQ(db.get_setting("inner"), std::nullopt);
  EXPECT_EQ(db.get_setting("inner2"), "kept");

  // The inner unit succeeds and releases its savepoint, but the outer failure still rolls back its
  // write.
  ASSERT_FALSE(db.write_transaction([&]() -> Status {
    EXPECT_TRUE(db.write_transaction([&] { return db.set_setting("nested", "x"); }));
    return make_error("outer fails");
  }));
  EXPECT_EQ(db.get_setting("nested"), std::nullopt) << "a released savepoint goes with its transaction";
}

// The file is four kilobytes of 'x', which fails at open. Its bytes stay the same and no WAL file
// is created beside it.
TEST_F(DatabaseFile, AFileThatIsNotADatabaseIsReportedAndLeftAsItIs) {
  const std::string garbage(4096, 'x');
  test::write_text(file(), garbage);
  auto db = Database::open_at(file());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "Failed to open database: file is not a database");
  EXPECT_EQ(test::read_text(file()), garbage);
  EXPECT_FALSE(fs::exists(tmp / "quarn-ovrex.db-wal"));
}

// The file is first made valid with one table, then damaged in two ways. In the first, every byte
// after the first 4096 is overwritten with 0xaa. In the second, the file is cut to its first 100
// bytes.
TEST_F(DatabaseFile, ADamagedDatabaseIsReportedBeforeAnythingIsWrittenToIt) {
  {
    RawFile made(file());
    made.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
              "INSERT INTO settings VALUES ('a', 'b');");
  }
  std::string bytes = test::read_text(file());
  // At least two 4096-byte blocks are needed so that the first case damages something beyond the
  // first block.
  ASSERT_GE(bytes.size(), 8192u);
  const struct {
    const char* what;
    std::string contents;
  } cases[] = {
      {"a table page overwritten", bytes.substr(0, 4096) + std::string(bytes.size() - 4096, '\xaa')},
      {"cut after the header", bytes.substr(0, 100)},
  };
  for (const auto& c : cases) {
    test::write_text(file(), c.contents);
    auto db = Database::open_at(file());
    ASSERT_FALSE(db) << c.what;
    // Only the prefix is compared, since the text after the malformed message may vary. The
    // damaged file must not be rewritten.
    EXPECT_EQ(db.error().rfind("Failed to open database: database disk image is malformed", 0), 0u) << db.error();
    EXPECT_EQ(test::read_text(file()), c.contents) << c.what;
  }
}

// The open fails both when the parent directory does not exist and when a directory stands where
// the file should be.
TEST_F(DatabaseFile, AMissingDirectoryOrADirectoryInPlaceOfTheFileFailsToOpen) {
  auto missing = Database::open_at(tmp / "no/such/dir/quarn-ovrex.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Failed to open database: ", 0), 0u) << missing.error();
  fs::create_directories(file());
  auto dir = Database::open_at(file());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().rfind("Failed to open database: ", 0), 0u) << dir.error();
}

TEST_F(DatabaseFile, AProcessThatCannotOpenTheDatabaseStopsWithTheFatalStatus) {
  test::write_text(file(), std::string(4096, 'x'));
  // The helper program opens the given file and must stop with the fatal exit status, printing the
  // error with a trailing newline to stderr and nothing to stdout.
  auto result = test::run_process(OVREX_DB_TOOL, {.args = {"open", file().string()}, .env = test::base_env({}), .cwd = std::nullopt});
  EXPECT_EQ(result.exit_status, kFatalExitStatus);
  EXPECT_EQ(result.err, "Failed to open database: file is not a database\n");
  EXPECT_EQ(result.out, "");
}

TEST_F(DatabaseFile, TwoProcessesWritingOneFileLoseNoTransaction) {
  { Database create = open_db(file()); }
  constexpr int kEach = 300;
  // Each helper process adds one to the counter kEach times. This process does the same, reading
  // and writing inside one transaction each time.
  test::ProcessOptions options{.args = {"count", file().string(), std::to_string(kEach)},
                                .env = test::base_env({}),
                                .cwd = std::nullopt};
  test::ChildProcess a(OVREX_DB_TOOL, options);
  test::ChildProcess b(OVREX_DB_TOOL, options);
  // This process writes as well, through its own long-lived connection.
  Database db = open_db(file());
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(db.write_transaction([&]() -> Status {
      auto current = db.get_setting("counter");
      return db.set_setting("counter", std::to_string((current ? std::stol(*current) : 0) + 1));
    }));
  }
  auto ra = a.wait(std::chrono::seconds(60));
  auto rb = b.wait(std::chrono::seconds(60));
  EXPECT_EQ(ra.exit_status, 0) << ra.err;
  EXPECT_EQ(rb.exit_status, 0) << rb.err;
  // With three writers of 300 increments each, any lost update would leave the counter below 900.
  EXPECT_EQ(db.get_setting("counter"), std::to_string(3 * kEach));
}

}  // namespace
}  // namespace ovrex::config
