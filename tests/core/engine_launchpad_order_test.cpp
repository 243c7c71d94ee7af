// The stored launchpad order against the engine's saves of its configuration record: an order
// changed after the engine read the record stays as changed, also after a restart.

#include <gtest/gtest.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

using Names = std::vector<std::string>;

class LaunchpadOrderSaves : public EngineTest {
 protected:
  // The starter launchpads with `order` stored before the engine starts.
  std::unique_ptr<MultiviewerApp> app_with_order(const Names& order) {
    {
      auto database = db();
      EXPECT_TRUE(config::MultiviewerConfig::load(database));
      EXPECT_TRUE(database.save_launchpad_order(order));
    }
    return make_app();
  }
  Names listed() {
    auto database = db();
    Names names;
    for (const auto& l : config::MultiviewerConfig::load_launchpads_ordered(database).value()) names.push_back(l.name);
    return names;
  }
  Names stored_order() { return db().load_launchpad_order().value(); }
};

TEST_F(LaunchpadOrderSaves, ALaunchpadAppendedWhenItsSourcesAreSavedStaysInTheOrder) {
  auto app = app_with_order({"Launchpad 2"});
  ASSERT_EQ(app->active_launchpad, "Launchpad 2");
  ASSERT_TRUE(app->select_launchpad_by_index(2));  // Launchpad 2, then the others in table order: Launchpad 3
  ASSERT_EQ(app->active_launchpad, "Launchpad 3");
  app->save_active_launchpad_sources();  // stores the launchpad, then saves the record
  EXPECT_EQ(stored_order(), (Names{"Launchpad 2", "Launchpad 3"}));
  app->config.dark_mode = false;
  ASSERT_TRUE(app->database.save_config(app->config));
  EXPECT_EQ(stored_order(), (Names{"Launchpad 2", "Launchpad 3"}));

  app.reset();
  app = make_app();
  EXPECT_EQ(app->config.launchpad_order, (Names{"Launchpad 2", "Launchpad 3"}));
  EXPECT_FALSE(app->config.dark_mode);
  EXPECT_EQ(listed(),
            (Names{"Launchpad 2", "Launchpad 3", "Launchpad 1", "Launchpad 4", "Launchpad 5", "Launchpad 6"}));
}

TEST_F(LaunchpadOrderSaves, ARenameAndAnOrderWrittenByAnotherConnectionSurviveTheEnginesSaves) {
  auto app = app_with_order({"Launchpad 1", "Launchpad 2", "Launchpad 3"});
  ASSERT_TRUE(app->rename_launchpad("Launchpad 2", "Studio"));
  EXPECT_EQ(stored_order(), (Names{"Launchpad 1", "Studio", "Launchpad 3"}));
  app->config.dark_mode = false;
  ASSERT_TRUE(app->database.save_config(app->config));
  EXPECT_EQ(stored_order(), (Names{"Launchpad 1", "Studio", "Launchpad 3"}));

  // The order changed on the same file while the engine holds its record.
  ASSERT_TRUE(db().save_launchpad_order({"Launchpad 3", "Studio", "Launchpad 1"}));
  app->config.show_audio_meters = false;
  ASSERT_TRUE(app->database.save_config(app->config));
  app->save_active_launchpad_sources();
  ASSERT_TRUE(app->select_launchpad_by_index(1));
  EXPECT_EQ(app->active_launchpad, "Studio");
  EXPECT_EQ(stored_order(), (Names{"Launchpad 3", "Studio", "Launchpad 1"}));

  app.reset();
  app = make_app();
  EXPECT_EQ(app->config.launchpad_order, (Names{"Launchpad 3", "Studio", "Launchpad 1"}));
  EXPECT_FALSE(app->config.dark_mode);
  EXPECT_FALSE(app->config.show_audio_meters);
  EXPECT_EQ(app->active_launchpad, "Studio") << "the last active launchpad";
  EXPECT_EQ(listed(), (Names{"Launchpad 3", "Studio", "Launchpad 1", "Launchpad 4", "Launchpad 5", "Launchpad 6"}));
}

}  // namespace
}  // namespace ovrex::core::test
