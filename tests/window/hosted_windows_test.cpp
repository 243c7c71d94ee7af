// What the frame does with the results of "Manage Custom Layouts" and the About request, on a real
// engine and database.

#include <gtest/gtest.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"
#include "framework/about_menu.h"
#include "window/hosted_windows.h"

namespace ovrex::window {
namespace {

class HostedWindows : public core::test::EngineTest {
 protected:
  // The launchpad as read back from the database, not the app's copy.
  std::optional<config::MultiviewerLaunchpad> stored(const std::string& name) {
    for (auto& pad : db().load_launchpads().value()) {
      if (pad.name == name) return pad;
    }
    return std::nullopt;
  }
};

TEST_F(HostedWindows, LoadingALayoutSavesTheActiveSourcesFirst) {
  auto app = make_app_with_launchpads({"A"});
  app->active_launchpad = "A";
  app->config.quadrant_sources.resize(4);
  app->config.quadrant_sources[1] = "Desk";
  designer::ManageLayoutsUi manage;
  manage.load_request = "3x3";
  // The active sources must reach the stored launchpad before the layout changes, so "Desk"
  // survives the switch to 3x3.
  apply_manage_layouts_results(*app, manage);
  // The request is cleared once taken, so the next frame does not load it again.
  EXPECT_FALSE(manage.load_request) << "taken";
  EXPECT_EQ(stored("A")->quadrant_sources.at(1), "Desk");
  EXPECT_EQ(app->config.layout.name(), "3x3");
}

TEST(AboutRequest, ChoosingAboutTwiceOpensItOnce) {
  bool about_open = false;
  // Two requests before a frame open the page once.
  framework::about_menu::about_action();
  framework::about_menu::about_action();
  framework::about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
  framework::about_menu::host_step(about_open);
  EXPECT_TRUE(about_open) << "a frame without a request changes nothing";
  framework::about_menu::about_action();
  framework::about_menu::host_step(about_open);
  EXPECT_TRUE(about_open);
  // The page closed by the user stays closed, because the request was taken by the earlier step.
  about_open = false;
  framework::about_menu::host_step(about_open);
  EXPECT_FALSE(about_open) << "the request was taken";
}

}  // namespace
}  // namespace ovrex::window
