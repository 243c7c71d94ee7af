// Reads of whole tables whose statement fails part way, after it has given rows: on a real file
// whose table spans several pages, every page but the first is damaged. Such a read is a failed
// read, never a shorter table (a save of the whole table made from it would drop the rest).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "db_test_util.h"
#include "profile_fixture.h"

namespace ovrex::config {
namespace {

using ::testing::StartsWith;

// Eight rows of about 1500 bytes each (a table of several pages), numbered 0 to 7 in the SQL as i.
std::string eight_rows_into(const std::string& table, const std::string& values) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 7) INSERT INTO " + table +
         " SELECT " + values + " FROM n";
}
constexpr const char* kPadding = "printf('%1500s', '')";

struct CutShortCase {
  const char* what;
  const char* table;
  std::string values;                        // the SELECT list of eight_rows_into
  std::function<Status(Database&)> read;     // the loader, its value dropped
  const char* error;                         // how its error starts
};

template <class T>
Status status_of(const Result<T>& read) {
  if (!read) return read.failure();
  return {};
}

class CutShortReads : public testing::Profile {};

TEST_F(CutShortReads, AStepThatFailsAfterTheFirstRowsFailsTheWholeLoad) {
  const std::string padding = kPadding;
  const CutShortCase cases[] = {
      {"layouts", "layouts", "'L' || i, '[' || " + padding + " || ']'",
       [](Database& db) { return status_of(db.load_layout_rows()); }, "Failed to read layouts: "},
      {"custom layouts", "layouts", "'L' || i, '[' || " + padding + " || ']'",
       [](Database& db) { return status_of(MultiviewerConfig::load_custom_layouts_from_dir(db)); },
       "Failed to read layouts: "},
      {"launchpads", "launchpads", "'P' || i, '2x2', '[' || " + padding + " || ']'",
       [](Database& db) { return status_of(db.load_launchpads()); }, "Failed to read launchpads: "},
      {"launchpads in order", "launchpads", "'P' || i, '2x2', '[' || " + padding + " || ']'",
       [](Database& db) { return status_of(MultiviewerConfig::load_launchpads_ordered(db)); },
       "Failed to read launchpads: "},
      {"launchpad order", "launchpad_order", "i, 'P' || i || " + padding,
       [](Database& db) { return status_of(db.load_launchpad_order()); }, "Failed to read the launchpad order: "},
      {"router rows", "router_routes", "i, 'Route ' || i || " + padding + ", NULL",
       [](Database& db) { return status_of(db.load_router_rows()); }, "Failed to read router routes: "},
      {"router routes", "router_routes", "i, 'Route ' || i || " + padding + ", NULL",
       [](Database& db) { return status_of(db.load_router_routes()); }, "Failed to read router routes: "},
      {"trusted nodes", "orbiq_trusted_nodes", "'t' || i, 'k' || i, " + padding,
       [](Database& db) { return status_of(db.load_config()); }, "Failed to read trusted nodes: "},
      {"known nodes", "orbiq_known_nodes", "'n' || i, 'a' || i, 'k' || i, " + padding + ", 2",
       [](Database& db) { return status_of(db.load_config()); }, "Failed to read known nodes: "},
  };
  for (const CutShortCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(base());
    Database db = open();
    testing::raw_exec(db.handle(), eight_rows_into(c.table, c.values));
    ASSERT_TRUE(c.read(db)) << "the whole table reads";

    testing::damage_table_after_first_leaf(db, c.table);
    const auto [rows, failed] = testing::rows_before_failure(db, c.table);
    ASSERT_TRUE(failed);
    ASSERT_GE(rows, 1u) << "the statement gives rows before it fails";
    const Status read = c.read(db);
    ASSERT_FALSE(read) << "a read cut short after " << rows << " rows";
    EXPECT_THAT(read.error(), StartsWith(std::string(c.error) + "database disk image is malformed"));
  }
}

TEST_F(CutShortReads, ASettingsTableThatCannotBeReadFailsTheLoadAndNothingIsImportedOrSaved) {
  Database db = open();
  ASSERT_TRUE(db.set_setting("output_name", "Studio Out"));
  testing::damage_table_and_indexes(db, "settings");
  const Result<MultiviewerConfig> loaded = db.load_config();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error(), StartsWith("Failed to read settings: database disk image is malformed"));
  const Status imported = db.migrate_from_json();
  ASSERT_FALSE(imported) << "a settings table that cannot be read is no empty one";
  EXPECT_THAT(imported.error(), StartsWith("Failed to import the files of an earlier version: "));
  const Result<MultiviewerConfig> whole = MultiviewerConfig::load(db);
  ASSERT_FALSE(whole);
  EXPECT_THAT(whole.error(), StartsWith("Failed to read settings: "));
}

}  // namespace
}  // namespace ovrex::config
