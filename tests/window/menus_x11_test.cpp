// The menus, the launchpad manager windows, the clear dialog and the overview header buttons drawn
// by the real shell on a virtual X server, with the real fonts, and the real program's menus when
// another window takes the focus (screenshots kept in $OVREX_KEEP_SCREENSHOTS when that is set).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>

#include "../core/engine_fixture.h"
#include "config/database.h"
#include "framework/layout.h"
#include "framework/shell.h"
#include "framework/theme.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/x_server.h"
#include "window/launchpad_clear_dialog.h"
#include "window/launchpads_menu.h"
#include "window/layout_sources_menus.h"
#include "window/menu_bar.h"
#include "window/overview_header.h"
#include "window/top_bar.h"

namespace ovrex::window {
namespace {

using namespace std::chrono_literals;

// Each drop-down's entries in a window of its own, so all of them show in one picture.
struct MenusApp : framework::App {
  explicit MenusApp(core::MultiviewerApp& e) : engine(e) {}
  core::MultiviewerApp& engine;
  MenusState menus;
  designer::ManageLayoutsUi manage_layouts;
  designer::LayoutStorage storage = designer::LayoutStorage::per_user();
  framework::update::UpdateManager updates;
  bool preferences = false, router = false, ptz = false, about = false, discovery = false;
  std::optional<std::string> pending_clear;
  int frames = 0;

  template <class Body>
  void menu_window(const char* title, float x, float y, Body body) {
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::Begin(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    body();
    ImGui::End();
  }

  void ui(framework::ShellContext& shell) override {
    framework::theme::apply_theme(nullptr, engine.dark_mode);
    MenuBarContext ctx{engine, shell, updates, menus, manage_layouts, storage, preferences, router, ptz,
                       about, discovery, {}};
    framework::PanelLayout panels;
    panels.top_panel("top", [&] { draw_top_bar(engine, engine.clock().now(), [&] { multiviewer_menus(ctx); }); });
    menu_window("File", 10, 60, [&] { draw_menu_entries(file_menu_entries()); });
    menu_window("View", 10, 200, [&] { draw_menu_entries(view_menu_entries(true, false, true), true); });
    menu_window("Help", 10, 360, [&] { draw_menu_entries(help_menu_entries()); });
    menu_window("Sources", 270, 60, [&] { sources_menu(engine, discovery); });
    menu_window("Launchpads", 540, 60, [&] { launchpads_menu(engine, menus.manage_launchpads, *menus.file_dialogs); });
    menu_window("Layout", 860, 60, [&] { layout_menu(engine, manage_layouts, storage); });
    host_launchpad_windows(menus.manage_launchpads, engine, shell);
    if (frames == 1) {
      ImGui::SetWindowPos("New Launchpad", ImVec2(1160, 60));
      ImGui::SetWindowPos("Rename Launchpad", ImVec2(1160, 230));
      ImGui::SetWindowPos("Duplicate Launchpad", ImVec2(1160, 400));
      ImGui::SetWindowPos("Change Launchpad Order", ImVec2(270, 480));
    }
    menu_window("Clear panel", 660, 560, [&] { clear_launchpad_dialog(pending_clear, engine, menus.manage_launchpads); });
    ImGui::SetNextWindowSize(ImVec2(900, 0), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(660, 760), ImGuiCond_Always);
    ImGui::Begin("Overview header", nullptr, ImGuiWindowFlags_NoCollapse);
    overview_header_buttons(OverviewHeaderInputs{engine.config.web_api_port, router, menus.manage_launchpads,
                                                 engine.database, true, menus.url_opener});
    ImGui::End();
    if (++frames >= 4) shell.close();
    shell.request_repaint_after(10ms);
  }
};

class MenusScreens : public core::test::EngineTest {};

TEST_F(MenusScreens, MenusManagerWindowsClearPanelAndHeader) {
  auto engine = make_app();
  ovrex::test::XServer x;
  ASSERT_TRUE(x.ok());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const auto shot = (keep ? std::filesystem::path(keep) : tmp.path()) / "menus.png";
  std::filesystem::remove(shot);
  ::setenv("OVREX_SCREENSHOT", ("3:" + shot.string()).c_str(), 1);
  framework::WindowOptions options;
  options.title = "menus";
  options.inner_width = 1600;
  options.inner_height = 900;
  auto status = framework::run_native("ovrex-menus-test", options, [&](framework::ShellContext&) {
    auto app = std::make_unique<MenusApp>(*engine);
    ManageLaunchpadsUi& ui = app->menus.manage_launchpads;
    ui.reload(engine->database);
    ui.new_name = "Studio B";
    ui.rename_name = "Launchpad 1";
    ui.duplicate_name = "Launchpad 1 Copy";
    ui.error = "A launchpad with this name already exists";
    ui.show_new = ui.show_rename = ui.show_duplicate = ui.show_order = true;
    app->pending_clear = "Launchpad 2";
    return app;
  });
  ::unsetenv("OVREX_SCREENSHOT");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// The real program on a fresh profile: its top panel holds the menu bar with the launchpad and
// layout labels, and the overview page the header buttons.
// The real program with its profile in `tmp`, on `x`, writing a screenshot of its fifth frame.
ovrex::test::ProcessOptions program_options(const ovrex::test::TempDir& tmp, const ovrex::test::XServer& x,
                                            const std::filesystem::path& screenshot) {
  ovrex::test::ProcessOptions o;
  o.env = ovrex::test::base_env({{"HOME", (tmp / "home").string()},
                                 {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                 {"XDG_DATA_HOME", (tmp / "data").string()},
                                 {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                 {"OVREX_UPDATE_ENDPOINTS", ""},
                                 {"OVREX_SCREENSHOT", "5:" + screenshot.string()},
                                 {"DISPLAY", x.display()}});
  o.cwd = tmp.path();
  return o;
}

TEST(MenusScreensOfTheProgram, TheWindowsTopPanelHoldsTheMenuBar) {
  ovrex::test::TempDir tmp;
  ovrex::test::XServer x(false);
  ASSERT_TRUE(x.ok());
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const auto shot = (keep ? std::filesystem::path(keep) : tmp.path()) / "menu-bar.png";
  std::filesystem::remove(shot);
  const ovrex::test::ProcessOptions o = program_options(tmp, x, shot);
  ovrex::test::ChildProcess window(QUARN_OVREX_EXE, o);
  ASSERT_TRUE(ovrex::test::eventually([&] { return std::filesystem::exists(shot); }));
  std::string id;
  ASSERT_TRUE(ovrex::test::eventually([&] { return !(id = x.window_id("Quarn | Ovrex - NDI", "")).empty(); }));
  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(window.wait(ovrex::test::kProcessTimeout).exit_status, 0);
  EXPECT_GT(std::filesystem::file_size(shot), 0u);
}

// The real program on the launchpad overview with the cards "Beta" and "Alpha" (active): the
// Layout menu is opened and left open while another window takes the focus; it closes. Back in the
// window, a double-click on Beta's picture where the menu's "Manage Custom Layouts" entry was
// opens Beta.
TEST(MenusOfTheProgram, AMenuClosesWhenAnotherWindowTakesTheFocusAndADoubleClickThenOpensTheCard) {
  ovrex::test::TempDir tmp;
  const auto database = tmp / "config/ovrex/quarn-ovrex.db";
  {
    std::filesystem::create_directories(database.parent_path());
    auto db = config::Database::open_at(database);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(db.value().save_launchpad("Alpha", "2x2", {}).ok());
    ASSERT_TRUE(db.value().save_launchpad("Beta", "3x3", {}).ok());
    ASSERT_TRUE(db.value().save_launchpad_order({"Beta", "Alpha"}).ok());
    ASSERT_TRUE(db.value().set_setting("last_active_launchpad", "Alpha").ok());
  }
  const auto stored = [&](const std::string& key) {
    auto db = config::Database::open_at(database);
    return db.ok() ? db.value().get_setting(key).value_or("") : std::string("(unreadable)");
  };
  ovrex::test::XServer x(false);
  ASSERT_TRUE(x.ok());
  const char* keep = std::getenv("OVREX_KEEP_SCREENSHOTS");
  const std::filesystem::path shots = keep ? std::filesystem::path(keep) : tmp.path();
  std::filesystem::create_directories(shots);
  const auto first_frames = tmp / "first-frames.png";
  const ovrex::test::ProcessOptions o = program_options(tmp, x, first_frames);
  ovrex::test::ChildProcess program(QUARN_OVREX_EXE, o);
  std::string id;
  ASSERT_TRUE(ovrex::test::eventually([&] { return !(id = x.window_id("Quarn | Ovrex - NDI", "Multiviewer")).empty(); }));
  ASSERT_TRUE(ovrex::test::eventually([&] { return ovrex::test::RgbaPicture(first_frames).ok(); }));

  // The window is 1280 x 720 at the top left. The Layout menu's entries lie over the empty page
  // left of the cards, x 106..222, y 42..226: its text is what is bright there.
  const auto menu_text_pixels = [&](const std::string& name) {
    const auto png = shots / name;
    if (!x.screenshot(png, 0, 0, 1280, 720)) return -1;
    const ovrex::test::RgbaPicture picture(png);
    return picture.count_in(106, 42, 222, 226, [](const unsigned char* p) { return p[0] > 90 && p[1] > 90; });
  };
  const auto xdotool = [&](std::vector<std::string> steps) { x.tool("xdotool", std::move(steps)); };
  xdotool({"windowfocus", "--sync", id, "mousemove", "--window", id, "130", "31", "sleep", "0.3", "click", "1"});
  ASSERT_TRUE(ovrex::test::eventually([&] { return menu_text_pixels("menu-open.png") > 200; })) << "the menu opened";

  // Another window takes the focus; the menu closes.
  ovrex::test::ProcessOptions other_options;
  other_options.args = {"-geometry", "+1400+100", "-title", "Another window", "Another window"};
  other_options.env = ovrex::test::base_env({{"DISPLAY", x.display()}});
  ovrex::test::ChildProcess other("/usr/bin/xmessage", other_options);
  std::string other_id;
  ASSERT_TRUE(ovrex::test::eventually([&] { return !(other_id = x.window_id("Another window")).empty(); }));
  ASSERT_TRUE(ovrex::test::eventually([&] { return x.geometry(other_id).map_state == "IsViewable"; }));
  xdotool({"windowfocus", "--sync", other_id});
  EXPECT_TRUE(ovrex::test::eventually([&] { return menu_text_pixels("focus-elsewhere.png") == 0; }))
      << "the menu closed when the window lost the focus";

  // Back in the window: the double-click opens Beta; "Manage Custom Layouts" is not chosen.
  xdotool({"windowfocus", "--sync", id, "mousemove", "--window", id, "287", "218", "sleep", "0.3", "click", "--repeat",
           "2", "--delay", "80", "1"});
  EXPECT_TRUE(ovrex::test::eventually([&] { return stored("last_active_launchpad") == "Beta"; }))
      << "the card did not open";
  EXPECT_TRUE(ovrex::test::eventually([&] { return stored("layout") == "3x3"; })) << "another layout was chosen";
  // The wall is shown: the overview's header buttons (top right) are gone. Nothing covers the
  // middle of the wall, where the "Manage Custom Layouts" window would be (above viewer 5's text).
  const auto png = shots / "card-opened.png";
  EXPECT_TRUE(ovrex::test::eventually([&] {
    if (!x.screenshot(png, 0, 0, 1280, 720)) return false;
    const ovrex::test::RgbaPicture picture(png);
    return picture.count_in(918, 50, 1280, 67, [](const unsigned char* p) { return p[0] > 90 && p[1] > 90; }) == 0;
  }));
  const ovrex::test::RgbaPicture wall(png);
  EXPECT_EQ(wall.count_in(450, 320, 830, 360, [](const unsigned char* p) { return p[0] > 10; }), 0)
      << "a window was opened from the menu";
  ASSERT_TRUE(x.close_window(id));
  EXPECT_EQ(program.wait(ovrex::test::kProcessTimeout).exit_status, 0);
}

}  // namespace
}  // namespace ovrex::window
