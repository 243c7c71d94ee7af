/*
 * Tests MultiviewerConfig::load on a profile prepared by the Profile fixture. A load reads the
 * configuration from the Database, replaces values it does not accept, and writes the result back
 * to the settings table. The cases cover a fresh profile, values that get corrected and written
 * back, a custom layout that clashes with a built-in name, and a repeated load that must not
 * import files again. The last case is a table that cannot be read, which makes the whole load
 * fail.
 */
#include <gtest/gtest.h>

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "db_test_util.h"
#include "profile_fixture.h"

namespace ovrex::config {
namespace {

using testing::ok;
using testing::raw_rows;
using Rows = std::vector<std::vector<std::string>>;

class ConfigLoad : public testing::Profile {};

TEST_F(ConfigLoad, AFreshProfileGetsTheDefaultConfigurationWritten) {
  Database db = open();
  MultiviewerConfig c = ok(MultiviewerConfig::load(db));
  EXPECT_EQ(c, MultiviewerConfig{});
  EXPECT_EQ(db.get_setting("layout"), "2x2");
  EXPECT_EQ(db.get_setting("quadrant_sources"),
            "[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]");
  EXPECT_EQ(db.get_setting("web_api_port"), "1928");
  EXPECT_EQ(db.get_setting("iso_record_audio"), "true");
  EXPECT_EQ(db.get_setting("orbiq_display_name"), "profile-host");
  // Optional fields that are empty by default are not written, so their keys stay absent.
  for (const char* absent : {"last_active_launchpad", "audio_output_device", "audio_output_source",
                             "audio_monitor_source", "offline_slate_path", "orbiq_keypair"}) {
    EXPECT_EQ(db.get_setting(absent), std::nullopt) << absent;
  }
  // A fresh profile also ends up with six launchpad rows.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM launchpads"), (Rows{{"6"}}));
}

TEST_F(ConfigLoad, ABlankDisplayNameIsWrittenBackAsTheDefault) {
  Database db = open();
  // A value of only spaces counts as blank: the load replaces it with the default name and stores
  // that default.
  EXPECT_TRUE(db.set_setting("orbiq_display_name", "   "));
  EXPECT_EQ(ok(MultiviewerConfig::load(db)).orbiq_display_name, "profile-host");
  EXPECT_EQ(db.get_setting("orbiq_display_name"), "profile-host");
}

TEST_F(ConfigLoad, ACustomLayoutNamedLikeABuiltInOneIsLeftOutButKept) {
  Database db = open();
  EXPECT_TRUE(db.set_setting("x", "populated"));
  // Both layouts are stored; the one named like the built-in 2x2 is only skipped when
  // custom_layouts is built, and its row stays.
  ASSERT_TRUE(db.save_layout(CustomLayout{"Mine", {}}));
  ASSERT_TRUE(db.save_layout(CustomLayout{"2x2", {}}));
  auto c = ok(MultiviewerConfig::load(db));
  ASSERT_EQ(c.custom_layouts.size(), 1u);
  EXPECT_EQ(c.custom_layouts[0].name, "Mine");
  EXPECT_TRUE(db.get_layout("2x2"));
}

TEST_F(ConfigLoad, ASecondLoadImportsNothingAndWritesBackTheSameValues) {
  // The first pad file exists before the first load and is imported. The second pad file and the
  // JSON config file appear only after that load.
  test::write_text(base() / "pads/a.ovrexpad", pad_file("A", "1x1"));
  Database db = open();
  auto first = ok(MultiviewerConfig::load(db));
  const auto settings = raw_rows(db.handle(), "SELECT key, value FROM settings ORDER BY key");
  test::write_text(base() / "pads/b.ovrexpad", pad_file("B", "1x1"));
  test::write_text(base() / "quarn-ovrex-config.json", R"({"web_api_port":4000})");
  // Nothing written after the first load is imported: the record, every settings row and the
  // launchpad list match the first load, with only A present.
  auto second = ok(MultiviewerConfig::load(db));
  EXPECT_EQ(second, first);
  EXPECT_EQ(raw_rows(db.handle(), "SELECT key, value FROM settings ORDER BY key"), settings);
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name FROM launchpads"), (Rows{{"A"}}));
}

TEST_F(ConfigLoad, LaunchpadCountBelowSixIsRaised) {
  // The config file asks for 2 launchpads; the load raises this to 6 and writes 6 back.
  test::write_text(base() / "quarn-ovrex-config.json", R"({"launchpad_count":2})");
  Database db = open();
  EXPECT_EQ(ok(MultiviewerConfig::load(db)).launchpad_count, 6u);
  EXPECT_EQ(db.get_setting("launchpad_count"), "6");
}

TEST_F(ConfigLoad, ATableThatCannotBeReadIsTheLoadsError) {
  Database db = open();
  // With a table the load reads gone, load fails as a whole instead of returning defaults.
  testing::raw_exec(db.handle(), "DROP TABLE orbiq_known_nodes");
  auto loaded = MultiviewerConfig::load(db);
  ASSERT_FALSE(loaded);
  // rfind from position 0 checks that the error starts with the given prefix.
  EXPECT_EQ(loaded.error().rfind("Failed to read known nodes: ", 0), 0u) << loaded.error();
}

}  // namespace
}  // namespace ovrex::config
