// What the frame does with the hosted windows' results, on a real engine and database.

#include <gtest/gtest.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"
#include "framework/about_menu.h"
#include "window/hosted_windows.h"

namespace ovrex::window {
namespace {

using config::MultiviewerConfig;

class HostedWindows : public core::test::EngineTest {
 protected:
  std::unique_ptr<core::MultiviewerApp> app_with(const std::vector<std::string>& pads) {
    {
      auto database = db();
      MultiviewerConfig cfg = MultiviewerConfig::load(database).value();
      for (const auto& pad : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(pad.name));
      for (const auto& pad : pads) EXPECT_TRUE(database.save_launchpad(pad, "2x2", {}));
      cfg.last_active_launchpad = pads.front();
      EXPECT_TRUE(database.save_config(cfg));
    }
    auto app = make_app();
    app->launchpad_overview_open = false;
    app->active_launchpad = pads.front();
    app->config.quadrant_sources.resize(4);
    return app;
  }
  std::optional<config::MultiviewerLaunchpad> stored(const std::string& name) {
    for (auto& pad : db().load_launchpads().value()) {
      if (pad.name == name) return pad;
    }
    return std::nullopt;
  }
};

TEST_F(HostedWindows, ACreatedLaunchpadBecomesActiveWithoutReloadingViewers) {
  auto app = app_with({"A"});
  app->config.quadrant_sources[0] = "Shown";
  {
    auto database = db();
    ASSERT_TRUE(database.save_launchpad("New", "3x3", {std::string("Other")}));
  }
  apply_created_launchpad(*app, "New");
  EXPECT_EQ(app->active_launchpad, "New");
  EXPECT_EQ(app->config.last_active_launchpad, "New");
  EXPECT_EQ(db().get_setting("last_active_launchpad"), "New");
  EXPECT_EQ(stored("A")->quadrant_sources.at(0), "Shown") << "the previous launchpad's sources were saved first";
  EXPECT_EQ(app->config.quadrant_sources[0], "Shown") << "the new launchpad's sources are not applied";
  bool has_entry = false;
  for (const auto& e : app->output_bridges) has_entry |= e.launchpad_name == "New" && e.layout == "3x3";
  EXPECT_TRUE(has_entry);
}

TEST_F(HostedWindows, ARenamedLaunchpadKeepsItsSettingsUnderTheNewName) {
  auto app = app_with({"A", "B"});
  app->update_launchpad_output_bridges(clock.now());
  app->set_launchpad_audio_source("A", config::LaunchpadAudioSource{false, std::nullopt});
  app->launchpad_dock_meter_strip = {"A"};
  app->toggle_launchpad_ndi_output("A");
  app->set_decklink_output_launchpad("A");
  apply_launchpad_rename(*app, "A", "Stage");
  EXPECT_EQ(db().get_setting("ndi_output_launchpads"), R"(["Stage"])") << "it keeps sending";
  EXPECT_EQ(db().get_setting("decklink_output_launchpad"), "Stage");
  EXPECT_EQ(app->active_launchpad, "Stage");
  EXPECT_EQ(app->config.last_active_launchpad, "Stage");
  EXPECT_EQ(app->launchpad_audio_sources.count("A"), 0u);
  EXPECT_EQ(app->launchpad_audio_source("Stage").embedded, false);
  EXPECT_EQ(db().get_setting("launchpad_audio_sources"), R"({"Stage":{"embedded":false,"external":null}})");
  EXPECT_EQ(db().get_setting("launchpad_dock_meter_strip"), R"(["Stage"])");
  EXPECT_EQ(app->output_bridges.front().launchpad_name, "Stage");
  EXPECT_EQ(app->output_bridges.back().launchpad_name, "B");
}

TEST_F(HostedWindows, LoadingALayoutSavesTheActiveSourcesFirst) {
  auto app = app_with({"A"});
  app->config.quadrant_sources[1] = "Desk";
  designer::ManageLayoutsUi manage;
  manage.load_request = "3x3";
  apply_manage_layouts_results(*app, manage);
  EXPECT_FALSE(manage.load_request) << "taken";
  EXPECT_EQ(stored("A")->quadrant_sources.at(1), "Desk");
  EXPECT_EQ(app->config.layout.name(), "3x3");
}

TEST(AboutRequest, ChoosingAboutTwiceOpensItOnce) {
  bool about_open = false;
  framework::about_menu::about_action();
  framework::about_menu::about_action();
  framework::about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
  framework::about_menu::host_step(about_open);
  EXPECT_TRUE(about_open) << "a frame without a request changes nothing";
  framework::about_menu::about_action();
  framework::about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
  about_open = false;
  framework::about_menu::host_step(about_open);
  EXPECT_FALSE(about_open) << "the request was taken";
}

}  // namespace
}  // namespace ovrex::window
