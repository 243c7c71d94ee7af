// The "Manage Custom Layouts" dialog on a temporary database with scripted file dialogs:
// creating, importing, exporting and deleting layouts, and its keyboard and results.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>
#include <sys/resource.h>

#include "config/custom_layout.h"
#include "designer/manage_layouts.h"
#include "designer_fixture.h"
#include "scripted_dialog.h"
#include "support/null_gui.h"

namespace ovrex::designer {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialog;

// The fixture sets up a per-user layout store and a scripted file dialog on the ProfileTest's
// temporary profile. It also keeps the dialog window state in `ui`.
class ManageLayouts : public testing::ProfileTest {
 protected:
  LayoutStorage storage = LayoutStorage::per_user();
  // The dialog starts with no scripted answers.
  ScriptedDialog files{{}};
  ManageLayoutsUi ui;

  ManageLayoutsHost host() { return ManageLayoutsHost{storage, files, std::nullopt}; }
  // This replaces the whole dialog, so requests recorded before the call are dropped. Each test
  // counts requests from its latest answer() call.
  void answer(std::vector<std::optional<fs::path>> answers) { files = ScriptedDialog(std::move(answers)); }
  // Names in the order ui.layouts holds them.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const auto& l : ui.layouts) names.push_back(l.name);
    return names;
  }
};

TEST_F(ManageLayouts, CreateRefusesBlankBuiltInAndExistingNames) {
  store("Mine", 1);
  struct Case {
    std::string name;
    std::string error;
  };
  // "   " trims to empty, "2x2" is a built-in name, and "Mine" is already stored.
  const Case refused[] = {
      {"   ", "Name cannot be empty"},
      {"2x2", "Cannot create a layout with a built-in name; choose a different name."},
      {"Mine", "A layout with this name already exists"},
  };
  for (const Case& c : refused) {
    ui.new_name = c.name;
    // On refusal, create_new returns false, sets the error and leaves `created` unset.
    EXPECT_FALSE(ui.create_new(host()));
    EXPECT_EQ(ui.error, c.error);
    EXPECT_FALSE(ui.created);
  }
  // Surrounding spaces are trimmed, so the layout is stored, selected and reported as "Fresh".
  ui.new_name = "  Fresh ";
  EXPECT_TRUE(ui.create_new(host()));
  EXPECT_FALSE(ui.error);
  EXPECT_EQ(ui.selected, "Fresh");
  EXPECT_EQ(ui.created, "Fresh");
  // The new layout is listed after the existing one.
  EXPECT_EQ(listed(), (std::vector<std::string>{"Mine", "Fresh"}));
  // The caption adds the number of viewer boxes to the name.
  EXPECT_EQ(layout_entry_caption(ui.layouts[0]), "Mine (1 viewers)");
}

TEST_F(ManageLayouts, ImportStoresTheFileAndSelectsIt) {
  store("Mine", 1);
  // Same name as the stored layout but with two boxes, so a successful import is visible as a
  // replacement.
  const config::CustomLayout incoming{"Mine", {config::ViewerBox{}, config::ViewerBox{}}};
  test::write_text(tmp / "mine.json", config::encode_layout_pretty(incoming));
  answer({tmp / "mine.json"});
  // A stale error is set first to show that a successful import clears it.
  ui.error = "an older error";
  ui.import_layout(host());
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_EQ(files.requests[0].filter_name, "Layout JSON");
  EXPECT_EQ(files.requests[0].extensions, std::vector<std::string>{"json"});
  EXPECT_FALSE(files.requests[0].save);
  // The open dialog starts in the per-user layouts folder under the temporary home.
  EXPECT_EQ(files.requests[0].start_dir, tmp / "home/.config/ovrex/layouts");
  EXPECT_FALSE(ui.error);
  EXPECT_EQ(ui.selected, "Mine");
  EXPECT_EQ(stored("Mine")->boxes.size(), 2u);  // replaced without a question
  EXPECT_EQ(listed(), std::vector<std::string>{"Mine"});
}

TEST_F(ManageLayouts, ImportRefusesBadFilesAndBuiltInNames) {
  test::write_text(tmp / "notes.json", "this is not JSON");
  test::write_text(tmp / "grid.json", config::encode_layout_pretty({"2x2", {config::ViewerBox{}}}));
  // Each import_layout call uses the next scripted answer: bad JSON, a built-in name, a missing
  // file, then a cancel.
  answer({tmp / "notes.json", tmp / "grid.json", tmp / "absent.json", std::nullopt});
  ui.import_layout(host());
  ASSERT_TRUE(ui.error);
  // rfind(prefix, 0) == 0 is a starts-with check. The parser's details follow the prefix.
  EXPECT_EQ(ui.error->rfind("Invalid layout JSON: ", 0), 0u) << *ui.error;
  ui.import_layout(host());
  EXPECT_EQ(ui.error, "Cannot import over built-in layout name; please rename the layout.");
  ui.import_layout(host());
  ASSERT_TRUE(ui.error);
  EXPECT_EQ(ui.error->rfind("Failed to read file: ", 0), 0u) << *ui.error;
  // Cancelled: nothing changes, the error line stays.
  const auto before = ui.error;
  ui.import_layout(host());
  EXPECT_EQ(ui.error, before);
  // None of the four attempts stored anything or selected a layout.
  EXPECT_TRUE(stored_rows().empty());
  EXPECT_FALSE(ui.selected);
}

TEST_F(ManageLayouts, ExportWritesIndentedJsonUnderTheSuggestedName) {
  // The slash in the name checks that the suggested file name keeps it as is.
  store("Studio/A", 3);
  ui.reload(storage);
  ui.selected = "Studio/A";
  answer({tmp / "out.json", tmp / "builtin.json", std::nullopt});
  ui.export_selected(host());
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_TRUE(files.requests[0].save);
  EXPECT_EQ(files.requests[0].suggested_name, "Studio/A.json");  // not altered for the file system
  // An export sets no start directory.
  EXPECT_FALSE(files.requests[0].start_dir);
  EXPECT_FALSE(ui.error);
  const std::string text = test::read_text(tmp / "out.json");
  // Top-level keys sit on their own lines with two-space indentation.
  EXPECT_NE(text.find("\n  \"name\": \"Studio/A\""), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"boxes\": ["), std::string::npos) << text;
  auto back = config::decode_layout(text);
  ASSERT_TRUE(back) << back.error();
  // Decoding the exported text gives back exactly the stored layout.
  EXPECT_EQ(back.value(), *stored("Studio/A"));

  // A built-in layout exports too.
  ui.selected = "2x2";
  // This uses the second scripted answer. "2x2" is found even though it was never stored.
  ui.export_selected(host());
  EXPECT_FALSE(ui.error);
  EXPECT_EQ(config::decode_layout(test::read_text(tmp / "builtin.json")).value().name, "2x2");
}

TEST_F(ManageLayouts, ExportOfAnUnknownLayoutSaysSo) {
  ui.selected = "Nowhere";
  answer({tmp / "out.json"});
  ui.export_selected(host());
  EXPECT_EQ(ui.error, "Layout not found");
  // When the layout is not found, no file is written, even though the dialog had an answer ready.
  EXPECT_FALSE(fs::exists(tmp / "out.json"));
}

TEST_F(ManageLayouts, AFailedExportKeepsTheOldFile) {
  // The layout comes from memory here: the database file must not meet the size limit below.
  config::CustomLayout big{"Big", std::vector<config::ViewerBox>(32)};
  // find_layout is replaced so the layout never touches the database file, which the size limit
  // would also hit.
  storage.find_layout = [&](std::string_view) -> Result<std::optional<config::CustomLayout>> { return {big}; };
  ui.selected = "Big";
  test::write_text(tmp / "out.json", "the previous export");
  answer({tmp / "out.json"});
  // Files may grow to 1 KiB only: writing the new export fails part-way.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered and the hard limit is kept, so the old limit can be set back
  // afterwards.
  small.rlim_cur = 1024;
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the signal handler are put back before any ASSERT can return early, so later
  // tests never run under the 1 KiB limit.
  ui.export_selected(host());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(ui.error);
  EXPECT_EQ(ui.error->rfind("Failed to write export file: ", 0), 0u) << *ui.error;
  // The previous export survives the failed write unchanged.
  EXPECT_EQ(test::read_text(tmp / "out.json"), "the previous export");
  // No ".tmp" file is left behind in the directory after the failure.
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // Without the limit the export replaces the file.
  answer({tmp / "out.json"});
  ui.export_selected(host());
  EXPECT_FALSE(ui.error);
  EXPECT_EQ(config::decode_layout(test::read_text(tmp / "out.json")).value().boxes.size(), 32u);
}

TEST_F(ManageLayouts, DeleteClearsTheSelectionAndTheEntry) {
  store("Mine", 1);
  store("Other", 2);
  // reload fills ui.layouts from storage so the deletion's effect on the list can be checked.
  ui.reload(storage);
  ui.selected = "Mine";
  ui.delete_selected(host());
  EXPECT_FALSE(ui.error);
  EXPECT_FALSE(ui.selected);
  EXPECT_EQ(listed(), std::vector<std::string>{"Other"});
  ui.selected = "Mine";  // gone meanwhile
  ui.delete_selected(host());
  // Deleting a name that no longer exists reports it and changes nothing else.
  EXPECT_EQ(ui.error, "Layout not found");
}

TEST_F(ManageLayouts, EscapeClosesBothWindowsInOneFrame) {
  test::NullGui gui;
  store("Mine", 1);
  // show loads the list and asks for the list to take focus on the next frame.
  ui.show(storage);
  EXPECT_TRUE(ui.focus_list);
  // The first frame consumes focus_list and gives keyboard navigation to the first entry.
  gui.frame([&] { ui.ui(host()); });
  EXPECT_TRUE(ui.open);
  EXPECT_FALSE(ui.focus_list);
  EXPECT_NE(GImGui->NavId, 0u) << "the first entry has the keyboard focus";
  // The new-layout dialog is opened on top of the manager window.
  ui.new_dialog_open = true;
  gui.frame([&] { ui.ui(host()); });
  // A single Escape press, read in one frame, closes both the inner dialog and the manager.
  gui.key(framework::Key::Escape);
  gui.frame([&] { ui.ui(host()); });
  EXPECT_FALSE(ui.new_dialog_open);
  EXPECT_FALSE(ui.open);
}

TEST_F(ManageLayouts, AClickSelectsAndADoubleClickAsksToLoad) {
  test::NullGui gui;
  store("Mine", 2);
  ui.show(storage);
  const auto body = [&] { ui.ui(host()); };
  gui.frame(body);
  // Two frames let the window get a position and size before it is searched.
  gui.frame(body);
  // The first entry sits under the window's label.
  ImGuiWindow* window = ImGui::FindWindowByName("Manage Custom Layouts");
  ASSERT_NE(window, nullptr);
  // 15 px in from the window's left edge, inside the list.
  const float x = window->Pos.x + 15;
  float y = 0;
  // Moves down in 2 px steps, up to 140 px, until the hovered item is the one with keyboard focus,
  // which is the first entry after show.
  for (float probe = window->Pos.y; probe < window->Pos.y + 140 && y == 0; probe += 2) {
    gui.mouse_move(x, probe);
    gui.frame(body);
    if (GImGui->HoveredId != 0 && GImGui->HoveredId == GImGui->NavId) y = probe;
  }
  ASSERT_GT(y, 0) << "entry not found";
  // A single click selects the entry without asking to load it.
  gui.click(x, y, body);
  EXPECT_EQ(ui.selected, "Mine");
  EXPECT_FALSE(ui.load_request);
  EXPECT_TRUE(ui.open);
  // A second click at the same spot counts as a double click.
  gui.click(x, y, body);
  // take_load_request hands the name out once and clears it. The load request also closes the
  // window.
  EXPECT_EQ(ui.take_load_request(), "Mine");
  EXPECT_EQ(ui.take_load_request(), std::nullopt);
  EXPECT_FALSE(ui.open);
}

TEST_F(ManageLayouts, EnterCreatesTheLayoutAndTheResultIsTakenOnce) {
  test::NullGui gui;
  ui.show(storage);
  ui.new_dialog_open = true;
  ui.new_name = "Fresh";
  // One frame draws the new-layout dialog so that Enter goes to it.
  gui.frame([&] { ui.ui(host()); });
  gui.key(framework::Key::Enter);
  gui.frame([&] { ui.ui(host()); });
  EXPECT_FALSE(ui.new_dialog_open);
  // Creating a layout closes only the inner dialog; the manager stays open.
  EXPECT_TRUE(ui.open);
  EXPECT_EQ(ui.selected, "Fresh");
  EXPECT_EQ(ui.take_created(), "Fresh");
  EXPECT_EQ(ui.take_created(), std::nullopt);
  EXPECT_TRUE(stored("Fresh"));
  // An extra frame lets the closed dialog settle before it is reopened.
  gui.frame([&] { ui.ui(host()); });
  // A blank name keeps the window open with the error.
  ui.new_dialog_open = true;
  ui.new_name = "  ";
  gui.frame([&] { ui.ui(host()); });
  gui.key(framework::Key::Enter);
  gui.frame([&] { ui.ui(host()); });
  // On error the dialog stays open and nothing is created.
  EXPECT_TRUE(ui.new_dialog_open);
  EXPECT_EQ(ui.error, "Name cannot be empty");
  EXPECT_EQ(ui.take_created(), std::nullopt);
}

}  // namespace
}  // namespace ovrex::designer
