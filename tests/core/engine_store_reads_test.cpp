// The engine's reads of stored layouts and launchpads while the database file cannot be read:
// the program goes on with what it read last, and says so once per distinct message.

#include <gmock/gmock.h>

#include <algorithm>

#include "common/log.h"
#include "config/multiviewer_config.h"
#include "core/status_snapshots.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

std::vector<std::string> names_of(const std::vector<CustomLayout>& layouts) {
  std::vector<std::string> names;
  for (const CustomLayout& layout : layouts) names.push_back(layout.name);
  return names;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  // Counts only lines that match `line` exactly; a line that merely contains it is not counted.
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// While ExclusiveLock is held, every layout read fails with "database is locked". Three passes
// must each return the list read last, yet the message is logged only once.
TEST_F(EngineTest, LayoutReadsThatFailGoOnWithTheLayoutsReadLastAndAreLoggedOnce) {
  {
    auto database = db();
    ASSERT_TRUE(config::MultiviewerConfig::load(database));
    ASSERT_TRUE(database.save_layout(config::CustomLayout{"Mine", {box(0, 0, 1, 1, 1)}}));
  }
  auto app = make_app();
  const std::vector<std::string> before = names_of(app->all_layouts());
  ASSERT_THAT(before, Contains("Mine"));

  ThreadLogCapture log;
  {
    // The lock holds only for this block, so the reads below it succeed again.
    ExclusiveLock lock(*app);
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(names_of(app->all_layouts()), before);
      const std::optional<CustomLayout> mine = app->resolve_layout_by_name("Mine");
      ASSERT_TRUE(mine);
      EXPECT_EQ(mine->boxes.size(), 1u);
      // 3x3 resolves to its 9 boxes without touching the store, unlike "Mine".
      EXPECT_EQ(app->resolve_layout_by_name("3x3")->boxes.size(), 9u) << "built-in layouts need no read";
      EXPECT_EQ(app->resolve_layout_by_name("Nope"), std::nullopt);
    }
    app->change_layout("Mine");
    // Mine was read with one box, so the layout change builds one viewer.
    EXPECT_EQ(app->viewers.size(), 1u) << "a layout change counts the boxes of the layout read last";
  }
  EXPECT_EQ(count_of(log.lines(), "Failed to read layouts: database is locked"), 1u);
  log.discard();

  // Readable again: a layout saved meanwhile is seen.
  ASSERT_TRUE(db().save_layout(config::CustomLayout{"Later", {}}));
  EXPECT_THAT(names_of(app->all_layouts()), Contains("Later"));
}

// A failed launchpad read returns its error to each caller but is logged once. The active
// launchpad and the stored last-active name stay unchanged.
TEST_F(EngineTest, LaunchpadReadsThatFailChangeNothingAndAreReportedToTheCaller) {
  auto app = make_app_with_launchpads({"Launchpad 1", "Launchpad 2"});
  ASSERT_EQ(app->active_launchpad, "Launchpad 1");
  ThreadLogCapture log;
  {
    ExclusiveLock lock(*app);
    for (int press = 0; press < 2; ++press) {
      const Status selected = app->select_launchpad_by_index(1);
      ASSERT_FALSE(selected);
      EXPECT_THAT(selected.error(), StartsWith("Failed to read launchpads: database is locked"));
    }
    EXPECT_EQ(app->active_launchpad, "Launchpad 1");
    EXPECT_EQ(app->config.last_active_launchpad, "Launchpad 1");
    const Result<std::vector<LaunchpadSnapshot>> snapshots = launchpad_snapshots(*app);
    ASSERT_FALSE(snapshots);
    EXPECT_THAT(snapshots.error(), StartsWith("Failed to read launchpads: database is locked"));
  }
  EXPECT_EQ(count_of(log.lines(), "Failed to read launchpads: database is locked"), 1u);
  log.discard();

  // The same press succeeds once the store reads again.
  ASSERT_TRUE(app->select_launchpad_by_index(1));
  EXPECT_EQ(app->active_launchpad, "Launchpad 2");
  const Result<std::vector<LaunchpadSnapshot>> snapshots = launchpad_snapshots(*app);
  ASSERT_TRUE(snapshots);
  EXPECT_EQ(snapshots->size(), 2u);
}

// Failed reads during output passes never count a launchpad as deleted, so both output bridges
// remain.
TEST_F(EngineTest, OutputPassesKeepTheLaunchpadsReadLastWhileTheStoreCannotBeRead) {
  auto app = make_app_with_launchpads({"Launchpad 1", "Launchpad 2"});
  app->update_launchpad_output_bridges(clock.now());
  ASSERT_EQ(app->output_bridges.size(), 2u);
  ThreadLogCapture log;
  {
    ExclusiveLock lock(*app);
    for (int pass = 0; pass < 3; ++pass) {
      clock.advance(40ms);
      app->update_launchpad_output_bridges(clock.now());
      EXPECT_EQ(app->output_bridges.size(), 2u) << "no launchpad counts as deleted";
    }
  }
  EXPECT_EQ(count_of(log.lines(), "Failed to read launchpads: database is locked"), 1u);
  log.discard();
}

}  // namespace
}  // namespace ovrex::core::test
