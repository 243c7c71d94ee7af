#include <gtest/gtest.h>

#include "config/database.h"
#include "db_test_util.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

using testing::open_db;
using testing::raw_rows;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

class LaunchpadOrder : public ::testing::Test {
 protected:
  test::TempDir tmp;
  Database db = open_db(tmp / "quarn-ovrex.db");
};

TEST_F(LaunchpadOrder, IsStoredWholeWithPositionsFromZeroDuplicatesIncluded) {
  db.save_launchpad_order({"B", "A", "B"});
  EXPECT_EQ(raw_rows(db.handle(), "SELECT idx, name FROM launchpad_order ORDER BY idx"),
            (Rows{{"0", "B"}, {"1", "A"}, {"2", "B"}}));
  EXPECT_EQ(db.load_launchpad_order(), (Names{"B", "A", "B"}));
  db.save_launchpad_order({"C"});
  EXPECT_EQ(db.load_launchpad_order(), (Names{"C"}));
  db.save_launchpad_order({});
  EXPECT_TRUE(db.load_launchpad_order().empty());
}

TEST_F(LaunchpadOrder, InsertAppendsOnlyToANonEmptyOrderWithoutTheName) {
  db.insert_launchpad_order("A");
  EXPECT_TRUE(db.load_launchpad_order().empty()) << "an empty order stands for table order";
  db.save_launchpad_order({"A", "B"});
  db.insert_launchpad_order("B");
  db.insert_launchpad_order("C");
  EXPECT_EQ(raw_rows(db.handle(), "SELECT idx, name FROM launchpad_order ORDER BY idx"),
            (Rows{{"0", "A"}, {"1", "B"}, {"2", "C"}}));
}

TEST_F(LaunchpadOrder, InsertGoesLastEvenWhenPositionsHaveGaps) {
  testing::raw_exec(db.handle(), "INSERT INTO launchpad_order VALUES (0, 'A'), (5, 'B')");
  db.insert_launchpad_order("C");
  EXPECT_EQ(db.load_launchpad_order(), (Names{"A", "B", "C"}));
}

TEST_F(LaunchpadOrder, RowsWhoseNameIsNotTextAreSkipped) {
  testing::raw_exec(db.handle(), "INSERT INTO launchpad_order VALUES (0, 'A'), (1, X'00'), (2, 'C')");
  EXPECT_EQ(db.load_launchpad_order(), (Names{"A", "C"}));
}

TEST_F(LaunchpadOrder, AFailedRewriteKeepsTheOrderSavedBefore) {
  db.save_launchpad_order({"A", "B"});
  testing::raw_exec(db.handle(),
                    "CREATE TRIGGER refuse BEFORE INSERT ON launchpad_order WHEN NEW.name = 'bad' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  db.save_launchpad_order({"C", "bad", "D"});
  EXPECT_EQ(db.load_launchpad_order(), (Names{"A", "B"}));
}

TEST_F(LaunchpadOrder, ABrokenSchemaStopsTheProgram) {
  testing::raw_exec(db.handle(), "DROP TABLE launchpad_order");
  EXPECT_EXIT((void)db.load_launchpad_order(), ::testing::ExitedWithCode(101), "Failed to read the launchpad order");
}

TEST_F(LaunchpadOrder, ADamagedTableStopsTheProgramInsteadOfReadingAsEmpty) {
  db.save_launchpad_order({"B", "A"});
  testing::damage_table(db, "launchpad_order");
  EXPECT_EXIT((void)db.load_launchpad_order(), ::testing::ExitedWithCode(101),
              "Failed to read the launchpad order: database disk image is malformed");
}

}  // namespace
}  // namespace ovrex::config
