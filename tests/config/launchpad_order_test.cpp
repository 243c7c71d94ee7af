/*
 * Tests how Database stores the launchpad order in a real file in a temporary folder. Saving
 * replaces the whole order with (idx, name) rows numbered from zero, inserting appends a new name,
 * and loading returns names by position while skipping entries that are not text. Entries the load
 * skips must stay in place through every kind of write. A refused rewrite, a dropped table and a
 * damaged table must each give an error instead of silently changing or emptying the order. Raw
 * SQL helpers inspect the stored rows and break the schema or pages on purpose.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "db_test_util.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

using testing::ok;
using testing::open_db;
using testing::raw_rows;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// tmp is declared before db, so the folder exists when the file is opened and outlives the
// connection.
class LaunchpadOrder : public ::testing::Test {
 protected:
  test::TempDir tmp;
  Database db = open_db(tmp / "quarn-ovrex.db");
};

TEST_F(LaunchpadOrder, IsStoredWholeWithPositionsFromZeroDuplicatesIncluded) {
  // Duplicates are kept: "B" sits at both 0 and 2.
  EXPECT_TRUE(db.save_launchpad_order({"B", "A", "B"}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT idx, name FROM launchpad_order ORDER BY idx"),
            (Rows{{"0", "B"}, {"1", "A"}, {"2", "B"}}));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"B", "A", "B"}));
  EXPECT_TRUE(db.save_launchpad_order({"C"}));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"C"}));
  // Saving an empty list leaves no rows, which loads as an empty order.
  EXPECT_TRUE(db.save_launchpad_order({}));
  EXPECT_TRUE(ok(db.load_launchpad_order()).empty());
}

TEST_F(LaunchpadOrder, InsertAppendsOnlyToANonEmptyOrderWithoutTheName) {
  // An empty order stays empty, because adding a name would turn table order into an explicit
  // one-name order.
  EXPECT_TRUE(db.insert_launchpad_order("A"));
  EXPECT_TRUE(ok(db.load_launchpad_order()).empty()) << "an empty order stands for table order";
  EXPECT_TRUE(db.save_launchpad_order({"A", "B"}));
  // "B" is already present, so only "C" is appended, at position 2.
  EXPECT_TRUE(db.insert_launchpad_order("B"));
  EXPECT_TRUE(db.insert_launchpad_order("C"));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT idx, name FROM launchpad_order ORDER BY idx"),
            (Rows{{"0", "A"}, {"1", "B"}, {"2", "C"}}));
}

TEST_F(LaunchpadOrder, InsertGoesLastEvenWhenPositionsHaveGaps) {
  // Positions 0 and 5 leave a gap, yet "C" still loads after "B", so insert places it after the
  // highest position.
  testing::raw_exec(db.handle(), "INSERT INTO launchpad_order VALUES (0, 'A'), (5, 'B')");
  EXPECT_TRUE(db.insert_launchpad_order("C"));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"A", "B", "C"}));
}

TEST_F(LaunchpadOrder, RowsWhoseNameIsNotTextAreSkipped) {
  // The blob at position 1 does not load, while the names around it keep their order.
  testing::raw_exec(db.handle(), "INSERT INTO launchpad_order VALUES (0, 'A'), (1, X'00'), (2, 'C')");
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"A", "C"}));
}

TEST_F(LaunchpadOrder, AFailedRewriteKeepsTheOrderSavedBefore) {
  EXPECT_TRUE(db.save_launchpad_order({"A", "B"}));
  // The trigger aborts the rewrite at its second insert, after the old rows may already have been
  // removed.
  testing::raw_exec(db.handle(),
                    "CREATE TRIGGER refuse BEFORE INSERT ON launchpad_order WHEN NEW.name = 'bad' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto st = db.save_launchpad_order({"C", "bad", "D"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to save the launchpad order: refused");
  // The old order survives whole, so the removal and the inserts are undone together.
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"A", "B"}));
}

// Each stored entry by position as its storage class and bytes ("text:41").
Names stored_entries(Database& db) {
  Names out;
  for (const auto& row : raw_rows(db.handle(), "SELECT typeof(name) || ':' || hex(name) FROM launchpad_order ORDER BY idx")) {
    out.push_back(row.at(0));
  }
  return out;
}

// Entries the load skips (a blob, text that is not UTF-8) are never the program's to drop: every
// write of the order keeps them as stored. A rewrite of the whole order puts each after as many
// names as stood before it; a rename or a removal leaves them where they are.
TEST_F(LaunchpadOrder, EntriesThatDoNotReadAsNamesStayAsStoredThroughEveryWrite) {
  // "43FF" is "C" followed by the byte FF, text that is not valid UTF-8.
  const std::string a = "text:41", b = "text:42", c = "text:43", blob = "blob:00", not_utf8 = "text:43FF";
  struct Case {
    const char* what;
    std::function<Status(Database&)> change;
    Names after;
  };
  // Trace for "a new order": the blob had one name before it and the bad text two, so they follow
  // "C" and "B": c, blob, b, not_utf8, a. With the shorter order there is only one name, so the
  // bad text goes last.
  const Case cases[] = {
      {"a new order", [](Database& d) { return d.save_launchpad_order({"C", "B", "A"}); }, {c, blob, b, not_utf8, a}},
      {"a shorter order", [](Database& d) { return d.save_launchpad_order({"A"}); }, {a, blob, not_utf8}},
      {"a deleted launchpad", [](Database& d) { return d.delete_launchpad("A"); }, {blob, b, not_utf8, c}},
      {"a launchpad removed", [](Database& d) { return d.remove_stored_launchpad("C"); }, {a, blob, b, not_utf8}},
      {"a renamed launchpad",
       [](Database& d) { return MultiviewerConfig::rename_launchpad(d, "B", "B2"); },
       {a, blob, "text:4232", not_utf8, c}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    // Every case starts again from three launchpads and the same five order rows.
    testing::raw_exec(db.handle(), "DELETE FROM launchpads; DELETE FROM launchpad_order");
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(db.insert_launchpad(name, "1x1", {}));
    testing::raw_exec(db.handle(), "INSERT INTO launchpad_order VALUES (0, 'A'), (1, X'00'), (2, 'B'),"
                                   " (3, CAST(X'43FF' AS TEXT)), (4, 'C')");
    // Only the three text names load, confirming that both odd entries are skipped.
    ASSERT_EQ(ok(db.load_launchpad_order()), (Names{"A", "B", "C"}));
    EXPECT_TRUE(test_case.change(db));
    EXPECT_EQ(stored_entries(db), test_case.after);
  }
}

TEST_F(LaunchpadOrder, ABrokenSchemaIsAnError) {
  // With the table gone the read fails when its statement is prepared.
  testing::raw_exec(db.handle(), "DROP TABLE launchpad_order");
  auto read = db.load_launchpad_order();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::StartsWith("Failed to read the launchpad order"));
}

TEST_F(LaunchpadOrder, ADamagedTableIsAnErrorInsteadOfReadingAsEmpty) {
  EXPECT_TRUE(db.save_launchpad_order({"B", "A"}));
  // The root page is overwritten after another connection checkpoints, so the read must report the
  // malformed page instead of returning an empty order.
  testing::damage_table(db, "launchpad_order");
  auto read = db.load_launchpad_order();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::StartsWith("Failed to read the launchpad order: database disk image is malformed"));
}

}  // namespace
}  // namespace ovrex::config
