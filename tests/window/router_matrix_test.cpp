// The router matrix: its pure rules, its actions on a real router, the Rename Route dialog's
// outcome, and a route made by clicking a cell received in another process.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine_fixture.h"
#include "support/null_gui.h"
#include "support/process.h"
#include "window/router_matrix.h"

namespace ovrex::window::router_matrix {
namespace {

using core::test::published_name;
using Rows = std::vector<config::RouterRoute>;

// With false, a source is hidden when its name equals an output's or reads "HOST (output)" with
// exactly one space and matching case; "HOST(Route 1)", "route 1" and "Program " stay shown. With
// true, every source is shown.
TEST(RouterMatrixRules, SourceFilterLeavesOutTheRoutersOwnOutputs) {
  const std::vector<std::string> outputs{"Route 1", "Program"};
  const struct {
    const char* name;
    bool shown_off;
  } cases[] = {{"Route 1", false},          {"HOST (Route 1)", false}, {"OTHER (Program)", false},
               {"Camera", true},            {"HOST (Route 1) x", true}, {"HOST(Route 1)", true},
               {"route 1", true},           {"Program ", true}};
  for (const auto& c : cases) {
    const ndi::NdiSource source{c.name, "127.0.0.1:1"};
    EXPECT_EQ(source_filter(false, outputs, source), c.shown_off) << c.name;
    EXPECT_TRUE(source_filter(true, outputs, source)) << c.name;
  }
}

// The expected cells are 44 points square from x 220 and y 100, 2 columns by 3 rows: x 264 opens
// column 1, y 232 is past row 2, and each edge belongs to the cell it opens.
TEST(RouterMatrixRules, HitTestFindsColumnAndRow) {
  EXPECT_EQ(hit_test(220, 100, 2, 3), (MatrixHover{0, 0}));
  EXPECT_EQ(hit_test(263.9f, 143.9f, 2, 3), (MatrixHover{0, 0}));
  EXPECT_EQ(hit_test(264, 144, 2, 3), (MatrixHover{1, 1}));
  EXPECT_EQ(hit_test(307.9f, 231.9f, 2, 3), (MatrixHover{1, 2}));
  EXPECT_EQ(hit_test(308, 150, 2, 3), (MatrixHover{})) << "right of the matrix";
  EXPECT_EQ(hit_test(219.9f, 150, 2, 3), (MatrixHover{})) << "the name column";
  EXPECT_EQ(hit_test(250, 99.9f, 2, 3), (MatrixHover{})) << "the header";
  EXPECT_EQ(hit_test(250, 232, 2, 3), (MatrixHover{}));
}

TEST(RouterMatrixRules, SummaryPluralsAndNameCut) {
  // The words are singular only at a count of exactly 1; zero takes the plural.
  EXPECT_EQ(router_summary_text(0, 0), "0 outputs | 0 receivers");
  EXPECT_EQ(router_summary_text(1, 1), "1 output | 1 receiver");
  EXPECT_EQ(router_summary_text(2, 1), "2 outputs | 1 receiver");
  EXPECT_EQ(router_summary_text(1, 3), "1 output | 3 receivers");
  // Names keep at most 28 bytes: the 30-character name loses its last two.
  EXPECT_EQ(source_name_cut("Short"), "Short");
  EXPECT_EQ(source_name_cut("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01");
  // "é" is two bytes: at bytes 27-28 it would be split, so the cut ends before it.
  const std::string name = std::string(27, 'a') + "\xc3\xa9" + "bc";
  EXPECT_EQ(source_name_cut(name), std::string(27, 'a'));
  // With 26 'a's the two-byte character ends exactly at byte 28 and is kept whole.
  EXPECT_EQ(source_name_cut(std::string(26, 'a') + "\xc3\xa9" + "bc"), std::string(26, 'a') + "\xc3\xa9");
  EXPECT_EQ(next_route_name(0), "Route 1");
}

// saved reads what the database holds and names what the router holds, so a test can compare the
// two after each action.
class RouterActions : public core::test::EngineAppTest {
 protected:
  Rows saved() { return db().load_router_routes().value(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : app->router.routes()) out.push_back(r.name);
    return out;
  }
  // Passed to every action; it carries the pending rename from one call to the next.
  RouterWindowState state;
};

TEST_F(RouterActions, ActionsReachTheRouterAndAreSavedEvenWhenTheyFail) {
  // Each add names the new route from the count and turns the router on in the config.
  add_output(*app);
  add_output(*app);
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 1", "Route 2"}));
  EXPECT_TRUE(app->config.router_enabled);
  const ndi::NdiSource cam{"HOST (Cam)", "127.0.0.1:5960"};
  // The target is saved by the source's name, not its address.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Set, 1, cam});
  EXPECT_EQ(saved(), (Rows{{"Route 1", std::nullopt}, {"Route 2", std::string("HOST (Cam)")}}));
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Clear, 1, {}});
  EXPECT_EQ(saved(), (Rows{{"Route 1", std::nullopt}, {"Route 2", std::nullopt}}));

  // Routes the store has not seen yet, then an operation the router refuses: still saved.
  ASSERT_TRUE(app->router.add_route("Route 3").ok());
  // There is no route 7, so the router refuses the clear, yet the save still runs and now holds
  // Route 3 as well.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Clear, 7, {}});
  EXPECT_EQ(saved().size(), 3u);
  // Deleting index 0 moves the later routes down one place.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Delete, 0, {}});
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 2", "Route 3"}));
  EXPECT_EQ(saved().size(), 2u);
  // Adding after a removal may repeat a name.
  add_output(*app);
  // Two routes left give the name Route 3 again, beside the existing Route 3.
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 2", "Route 3", "Route 3"}));
  // Removing the last output drops the duplicate and the store is back to two rows.
  remove_last_output(*app);
  EXPECT_EQ(saved().size(), 2u);
}

// While the write lock is held every save fails, and the router ends each refused change as it
// started, so router and store still agree.
TEST_F(RouterActions, ChangesTheDatabaseRefusesAreNotMadeAndTheStatusLineSaysWhy) {
  add_output(*app);
  const ndi::NdiSource cam{"HOST (Cam)", "127.0.0.1:5960"};
  app->sources = {cam};
  {
    core::test::WriteLock lock(*app);
    add_output(*app);
    apply_router_action(*app, state, {RouterMatrixAction::Kind::Set, 0, cam});
    // The add above was refused, so this would remove Route 1; it is refused too and Route 1
    // stays.
    remove_last_output(*app);
    apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
    state.rename_route_buffer = "Stage";
    finish_route_rename(*app, state, {.confirm = true});
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 1"}));
  EXPECT_EQ(app->router.routes()[0].target, std::nullopt);
  ASSERT_TRUE(app->launchpad_status);
  // The status line carries the database's own error text.
  EXPECT_NE(app->launchpad_status->find("database is locked"), std::string::npos) << *app->launchpad_status;
  EXPECT_EQ(saved(), (Rows{{"Route 1", std::nullopt}}));
}

TEST_F(RouterActions, AddingBeyondTheOutputLimitChangesNothingAndTheStatusLineSaysWhy) {
  for (std::size_t i = 0; i < core::kMaxRouterOutputs; ++i) add_output(*app);
  ASSERT_EQ(app->router.routes().size(), core::kMaxRouterOutputs);
  // No status line before the limit, so the one checked below comes from the extra add.
  ASSERT_FALSE(app->launchpad_status);
  add_output(*app);
  EXPECT_EQ(app->router.routes().size(), core::kMaxRouterOutputs);
  EXPECT_EQ(saved().size(), core::kMaxRouterOutputs);
  ASSERT_TRUE(app->launchpad_status);
  EXPECT_NE(app->launchpad_status->find("At most 32 router outputs are allowed"), std::string::npos)
      << *app->launchpad_status;
}

TEST_F(RouterActions, APendingRenameFollowsItsRouteAndGoesWithIt) {
  for (int i = 0; i < 3; ++i) add_output(*app);
  // The rename is held by route identity: it opens on Route 3 and its buffer starts as that name.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 2, {}});
  EXPECT_EQ(state.rename_route_buffer, "Route 3");
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Delete, 0, {}});
  // After Route 1 goes, Route 3 sits at index 1 and the pending rename moves with it.
  EXPECT_EQ(pending_rename_index(*app, state), 1u) << "the columns moved, the rename did not";
  state.rename_route_buffer = "  Program  ";
  // The buffer is trimmed, so "  Program  " becomes Program, and the row is saved at once.
  finish_route_rename(*app, state, {.confirm = true});
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 2", "Program"}));
  EXPECT_EQ(saved(), (Rows{{"Route 2", std::nullopt}, {"Program", std::nullopt}})) << "saved after the rename";
  EXPECT_FALSE(state.rename_route_id);

  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 1, {}});
  // Deleting the route being renamed drops the pending rename and empties its buffer.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Delete, 1, {}});
  EXPECT_EQ(pending_rename_index(*app, state), std::nullopt);
  EXPECT_FALSE(state.rename_route_id) << "dropped with its route";
  EXPECT_TRUE(state.rename_route_buffer.empty());
}

TEST_F(RouterActions, RenameOutcomes) {
  add_output(*app);
  const ndi::NdiSource cam{"HOST (Cam)", "127.0.0.1:5960"};
  app->sources = {cam};
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Set, 0, cam});

  // Only spaces: closed, nothing renamed.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
  state.rename_route_buffer = "   ";
  finish_route_rename(*app, state, {.confirm = true});
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 1"}));
  EXPECT_FALSE(state.rename_route_id);

  // Cancel wins over confirm.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
  state.rename_route_buffer = "Other";
  finish_route_rename(*app, state, {.confirm = true, .cancel = true});
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 1"}));

  // Neither: the dialog stays with its text.
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
  state.rename_route_buffer = "Stage";
  finish_route_rename(*app, state, {});
  EXPECT_TRUE(state.rename_route_id);
  // Renamed while its source is still discovered: it keeps it.
  finish_route_rename(*app, state, {.confirm = true});
  EXPECT_EQ(app->router.routes()[0].target, "HOST (Cam)");
  EXPECT_EQ(saved(), (Rows{{"Stage", std::string("HOST (Cam)")}}));

  // Renamed after its source went: saved without one.
  app->sources.clear();
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
  state.rename_route_buffer = "Stage 2";
  finish_route_rename(*app, state, {.confirm = true});
  EXPECT_EQ(saved(), (Rows{{"Stage 2", std::nullopt}}));

  // A rename the router refuses: nothing saved, the dialog closes.
  ASSERT_TRUE(app->router.add_route("Unsaved").ok());
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
  // Eight bytes with a NUL inside; the length constructor keeps the NUL that a C string would cut
  // off.
  state.rename_route_buffer = std::string("Bad\0Name", 8);
  finish_route_rename(*app, state, {.confirm = true});
  // Unsaved was added straight to the router, so the store still holds only the one row.
  EXPECT_EQ(names(), (std::vector<std::string>{"Stage 2", "Unsaved"}));
  EXPECT_EQ(saved().size(), 1u);
  EXPECT_FALSE(state.rename_route_id);
}

TEST_F(RouterActions, EscapeCancelsTheDialogAndClosingTheRouterHidesIt) {
  add_output(*app);
  test::NullGui gui;
  bool show_router = true;
  const auto body = [&] { host_router_windows(gui.shell(), *app, state, show_router); };
  gui.frame(body);
  apply_router_action(*app, state, {RouterMatrixAction::Kind::Rename, 0, {}});
  state.rename_route_buffer = "Typed";
  // Hiding the Router window leaves the rename pending; the dialog comes back with its text once
  // the window is shown again.
  show_router = false;
  gui.frame(body);
  EXPECT_TRUE(state.rename_route_id) << "hidden, still pending";
  show_router = true;
  gui.frame([&] {
    body();
    EXPECT_TRUE(ImGui::FindWindowByName("Rename Route") && ImGui::FindWindowByName("Rename Route")->Active);
  });
  EXPECT_EQ(state.rename_route_buffer, "Typed");
  // Escape in the dialog cancels it: the pending rename ends and the route keeps its name.
  gui.key(framework::Key::Escape);
  gui.frame(body);
  EXPECT_FALSE(state.rename_route_id);
  EXPECT_EQ(names(), (std::vector<std::string>{"Route 1"}));
}

// The scroll area holding the matrix (its content starts at the matrix's corner).
ImVec2 matrix_origin() {
  // Child window names carry their parent's name as a prefix, so a substring match finds the
  // scroll area whichever window hosts it.
  for (ImGuiWindow* window : GImGui->Windows) {
    if (std::string_view(window->Name).find("router_matrix_scroll") != std::string_view::npos) {
      // CursorStartPos is where the child's content begins, the matrix's top-left corner.
      return window->DC.CursorStartPos;
    }
  }
  ADD_FAILURE() << "no matrix";
  // After the failure is recorded, a zero origin lets the test run on to its other checks.
  return ImVec2(0, 0);
}

TEST_F(RouterActions, ClickingACellRoutesATestSourceToAReceiverInAnotherProcess) {
  ovrex::test::ProcessOptions options;
  // The child is started with a 48x27 picture at 30 fps; NDI_LOOPBACK_DIR gives both processes the
  // same rendezvous folder.
  options.args = {"Cam", "--width", "48", "--height", "27", "--fps", "30", "--channels", "0"};
  options.env = ovrex::test::base_env({{"NDI_LOOPBACK_DIR", (tmp / "rendezvous").string()}});
  ovrex::test::ChildProcess camera(NDI_TEST_SOURCE_EXE, options);
  // Discovery is repeated until the child's source is listed, as the child needs time to start.
  ASSERT_TRUE(core::test::eventually([&] {
    discover(*app);
    return !app->sources.empty();
  }));
  add_output(*app);
  test::NullGui gui;
  bool show_router = true;
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 500));
    host_router_windows(gui.shell(), *app, state, show_router);
  };
  gui.frame(body);
  const ImVec2 o = matrix_origin();
  // 22 points past the name column and header lands inside the first cell, output 0 (Route 1) by
  // source 0 (Cam), the middle of a 44-point cell.
  gui.click(o.x + kNameColumn + 22, o.y + kHeaderHeight + 22, body);
  ASSERT_EQ(app->router.routes()[0].target, published_name("Cam"));
  // The route is saved with the published name of the child's source.
  EXPECT_EQ(db().load_router_routes().value(), (Rows{{"Route 1", published_name("Cam")}}));

  ovrex::test::ProcessOptions receive;
  // A second process receives Route 1 for three frames; output starting with 48x27 shows the
  // camera's pictures travelled through the route.
  receive.args = {"--receive", "Route 1", "--frames", "3", "--timeout", ovrex::test::hang_timeout_ms()};
  receive.env = options.env;
  const auto result = ovrex::test::run_process(NDI_TEST_SOURCE_EXE, receive);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("48x27", 0), 0u) << result.out;

  // The same cell again clears the output.
  gui.click(o.x + kNameColumn + 22, o.y + kHeaderHeight + 22, body);
  EXPECT_FALSE(app->router.routes()[0].target);
}

}  // namespace
}  // namespace ovrex::window::router_matrix
