// The menus' entry lists, the export file name, the file dialogs' arguments and the header
// buttons' texts: pure rules, no engine.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "framework/child_processes.h"
#include "window/launchpad_files.h"
#include "window/launchpads_menu.h"
#include "window/layout_sources_menus.h"
#include "window/menu_bar.h"
#include "window/overview_header.h"

namespace ovrex::window {
namespace {

// Separators turn into "---" so that a whole menu can be compared as one list of strings.
std::vector<std::string> captions(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) out.push_back(e.kind == EntryKind::Separator ? "---" : e.caption);
  return out;
}

// The number of boxes is the viewer count shown in the layout caption.
config::CustomLayout layout(const std::string& name, std::size_t boxes) {
  config::CustomLayout l;
  l.name = name;
  l.boxes.resize(boxes);
  return l;
}

// Each launchpad here has layout 2x2 and no quadrant sources.
config::MultiviewerLaunchpad pad(const std::string& name) { return config::MultiviewerLaunchpad{name, "2x2", {}}; }

TEST(FileViewHelpMenus, EntriesInOrderWithTheirShortcutHints) {
  const auto file = file_menu_entries();
  // The separators sit at positions 1 and 3, so the shortcut entries are at 0, 2 and 4.
  EXPECT_EQ(captions(file), (std::vector<std::string>{"⚙ Preferences", "---", "🎨 Layout Designer", "---", "🚪 Quit"}));
  EXPECT_EQ(file[0].shortcut, "Ctrl+P");
  EXPECT_EQ(file[2].shortcut, "Ctrl+L");
  EXPECT_EQ(file[4].shortcut, "Ctrl+Q");
  EXPECT_FALSE(file[4].closes) << "Quit leaves the menu to the closing window";

  // Passing true, false, true gives "Light Mode", "Show PTZ Controls" and "Hide Router". Flipping
  // all three below gives "Dark Mode", "Hide PTZ Controls" and "Show Router".
  const auto view = view_menu_entries(true, false, true);
  EXPECT_EQ(captions(view), (std::vector<std::string>{"🖵 Fullscreen", "---", "☀ Light Mode", "---",
                                                      "Show PTZ Controls", "Hide Router"}));
  EXPECT_EQ(view[0].shortcut, "Ctrl+F");
  EXPECT_EQ(view[2].kind, EntryKind::ThemeToggle);
  EXPECT_EQ(captions(view_menu_entries(false, true, false))[2], "🌙 Dark Mode");
  EXPECT_EQ(captions(view_menu_entries(false, true, false))[4], "Hide PTZ Controls");
  EXPECT_EQ(captions(view_menu_entries(false, true, false))[5], "Show Router");

  EXPECT_EQ(captions(help_menu_entries()), (std::vector<std::string>{"🔄 Check for Updates", "---",
                                                                     "About Quarn | Ovrex", "Open Debug Viewer"}));
}

TEST(MenuBarLabels, LaunchpadLabelOnlyWhileOneIsActive) {
  // Without an active launchpad there is only the layout label. An empty layout name still gives
  // "Layout: ".
  EXPECT_EQ(status_labels(std::nullopt, "2x2"), (std::vector<std::string>{"Layout: 2x2"}));
  EXPECT_EQ(status_labels(std::string("Show"), ""), (std::vector<std::string>{"Launchpad: Show", "Layout: "}));
}

TEST(SourcesMenu, TheSourcesLabelSitsBetweenTwoSeparatorsOrTheyFollowEachOther) {
  // With false, false, the header is "mDNS" and the "No NDI® sources found" label sits between two
  // separators.
  EXPECT_EQ(captions(sources_menu_entries(false, false)),
            (std::vector<std::string>{"mDNS", "---", "🔄 Refresh Sources", "🗑 Clear All Sources", "---",
                                      "No NDI® sources found", "---", "⚙ Discovery Server Config"}));
  const auto with_sources = sources_menu_entries(true, true);
  // With true, true, the header is "Discovery Server" and no label is shown, so two separators
  // follow each other.
  EXPECT_EQ(captions(with_sources), (std::vector<std::string>{"Discovery Server", "---", "🔄 Refresh Sources",
                                                              "🗑 Clear All Sources", "---", "---",
                                                              "⚙ Discovery Server Config"}));
  EXPECT_FALSE(with_sources[2].closes) << "refresh keeps the menu open";
  EXPECT_TRUE(with_sources[3].closes);
}

TEST(LayoutMenu, CurrentLayoutStarredCountsEveryBoxAndCustomNamesFilteredCaseSensitively) {
  // The current layout gets "* " and the others two spaces. The count is the layout's number of
  // boxes.
  EXPECT_EQ(layout_caption("1x1", 1, "2x2"), "  1x1 (1 viewers)");
  EXPECT_EQ(layout_caption("2x2", 4, "2x2"), "* 2x2 (4 viewers)");
  // The custom "2x2" is dropped because it matches a built-in name exactly. "2X2" differs only in
  // case and stays, which leaves two custom layouts.
  const LayoutChoices choices =
      layout_choices({layout("1x1", 1), layout("2x2", 4)}, {layout("2x2", 9), layout("2X2", 6), layout("Studio", 3)});
  ASSERT_EQ(choices.custom.size(), 2u);
  const auto entries = layout_menu_entries(choices, "Studio");
  EXPECT_EQ(captions(entries), (std::vector<std::string>{"  1x1 (1 viewers)", "  2x2 (4 viewers)", "---",
                                                         "Custom Layouts:", "---", "  2X2 (6 viewers)",
                                                         "* Studio (3 viewers)", "---", "🗄 Manage Custom Layouts"}));
  EXPECT_EQ(entries[3].kind, EntryKind::WeakLabel);
  // The built-ins take indexes 0 and 1, and the custom layouts 2 and 3, so Studio, the second
  // custom layout, gets index 3.
  EXPECT_EQ(entries[6].index, 3u) << "custom buttons continue the built-in positions";

  // The only custom layout clashes with a built-in name, so the "Custom Layouts:" label and its
  // separators are left out entirely.
  const auto plain = layout_menu_entries(layout_choices({layout("1x1", 1)}, {layout("1x1", 2)}), "1x1");
  EXPECT_EQ(captions(plain), (std::vector<std::string>{"* 1x1 (1 viewers)", "---", "🗄 Manage Custom Layouts"}));
}

TEST(LayoutMenu, ManageCustomLayoutsOpensTheDialogOnAFreshList) {
  designer::LayoutStorage storage;
  int reads = 0;
  // The counter shows that opening the dialog reads the layouts exactly once.
  storage.load_layouts = [&]() -> Result<std::vector<config::CustomLayout>> {
    ++reads;
    return std::vector<config::CustomLayout>{layout("Studio", 3)};
  };
  designer::ManageLayoutsUi dialog;
  open_manage_layouts(dialog, storage);
  EXPECT_TRUE(dialog.open);
  EXPECT_TRUE(dialog.focus_list);
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(dialog.layouts.size(), 1u);
  EXPECT_EQ(dialog.layouts[0].name, "Studio");
}

TEST(LaunchpadsMenu, PositionsAndOnlyTheFirstNineShortcuts) {
  std::vector<config::MultiviewerLaunchpad> pads;
  for (int i = 1; i <= 10; ++i) pads.push_back(pad("P" + std::to_string(i)));
  // Entry 0 is the overview, entry 1 a separator, and entries 2 to 11 are P1 to P10. Only P1 to P9
  // get Ctrl+1 to Ctrl+9; P10 has no shortcut.
  const auto entries = launchpads_menu_entries(false, pads, true);
  EXPECT_EQ(entries[0].caption, "📺 Launchpad Overview");
  EXPECT_EQ(entries[0].shortcut, "Ctrl+O");
  EXPECT_EQ(entries[2].caption, "1: P1");
  EXPECT_EQ(entries[2].shortcut, "Ctrl+1");
  EXPECT_EQ(entries[10].caption, "9: P9");
  EXPECT_EQ(entries[10].shortcut, "Ctrl+9");
  EXPECT_EQ(entries[11].caption, "10: P10");
  EXPECT_EQ(entries[11].shortcut, "");
  EXPECT_EQ(captions(entries).back(), "↕ Change Launchpad Order");
  EXPECT_EQ(launchpads_menu_entries(true, {}, false)[0].caption, "📺 Show Live View");
  const auto none = launchpads_menu_entries(true, {}, false);
  // Without launchpads, the two separators around the empty list follow each other, and Export, at
  // index 4, is disabled.
  EXPECT_EQ(captions(none), (std::vector<std::string>{"📺 Show Live View", "---", "---", "⬆ Import Launchpad...",
                                                      "⬇ Export Launchpad...", "---", "↕ Change Launchpad Order"}));
  EXPECT_FALSE(none[4].enabled);
  EXPECT_FALSE(none[3].closes) << "a cancelled import leaves the menu open";
}

TEST(ExportTarget, SelectionFirstThenActiveAndOnlyAStoredOne) {
  const std::vector<config::MultiviewerLaunchpad> pads = {pad("A"), pad("B")};
  ManageLaunchpadsUi ui;
  // No selection and no active launchpad gives nothing. A selection wins over the active
  // launchpad, but a selection that is not stored gives nothing rather than falling back to the
  // active one.
  EXPECT_EQ(export_target(ui, std::nullopt, pads), std::nullopt);
  EXPECT_EQ(export_target(ui, std::string("B"), pads), "B");
  ui.selected = "A";
  EXPECT_EQ(export_target(ui, std::string("B"), pads), "A");
  ui.selected = "Gone";
  EXPECT_EQ(export_target(ui, std::string("B"), pads), std::nullopt);
}

TEST(ProposedExportName, PathCharactersFromTheNameAreReplaced) {
  // Slashes, backslashes, NUL, tab and newline become underscores, and so do leading dots, while
  // later dots and non-ASCII letters stay. "../../etc/passwd" gives "___.._etc_passwd", and an
  // empty name gives "_".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Studio A", "Studio A.ovrexlaunchpad"},
      {"Ünïcødé 🎥", "Ünïcødé 🎥.ovrexlaunchpad"},
      {"../../etc/passwd", "___.._etc_passwd.ovrexlaunchpad"},
      {"a\\b", "a_b.ovrexlaunchpad"},
      {std::string("nul\0x", 5), "nul_x.ovrexlaunchpad"},
      {"tab\there\n", "tab_here_.ovrexlaunchpad"},
      {".hidden", "_hidden.ovrexlaunchpad"},
      {"", "_.ovrexlaunchpad"},
      {"v1.2", "v1.2.ovrexlaunchpad"},
  };
  // Streaming the name into the check labels a failure with the input that caused it.
  for (const auto& [name, want] : cases) EXPECT_EQ(proposed_export_name(name), want) << name;
}

TEST(OverviewHeader, WebCaptionAndAddressFollowThePort) {
  EXPECT_EQ(web_button_caption(1928), "  Web UI  (localhost:1928)");
  EXPECT_EQ(web_page_url(8080), "http://localhost:8080/");
  // The glyph and the label are kept as separate fields of the job.
  const IconTextJob job = icon_text_job("\uE97A", "  Router", 7u);
  EXPECT_EQ(job.glyph, "\uE97A");
  EXPECT_EQ(job.label, "  Router");
}

TEST(UrlOpener, StartsTheOpenerWithTheUrlAsItsOnlyArgumentAndReapsIt) {
  test::TempDir dir;
  const auto script = dir / "opener";
  // The script writes the argument count and then each argument, one per line, to the "args" file.
  test::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " + (dir / "args").string() + "\n");
  // The owner_all permissions make the script executable.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  framework::UrlOpener opener;
  // By default the command line is xdg-open with the URL as its only argument.
  EXPECT_EQ(opener.argv("http://localhost:1928/"), (std::vector<std::string>{"xdg-open", "http://localhost:1928/"}));
  opener.program = script.string();
  // The shell characters inside the URL reach the opener as one argument: "args" later reads "1"
  // and then the whole string.
  ASSERT_TRUE(opener.open("http://localhost:1928/; rm -rf x"));
  // The check polls until reaping has removed the child's pid, which means the opener has finished
  // writing "args".
  ASSERT_TRUE(test::eventually([&] {
    opener.children.reap();
    return opener.children.pids.empty();
  }));
  EXPECT_EQ(test::read_text(dir / "args"), "1\nhttp://localhost:1928/; rm -rf x\n");
  // If the program does not exist, open reports failure.
  opener.program = (dir / "absent").string();
  EXPECT_FALSE(opener.open("http://localhost:1/"));
}

}  // namespace
}  // namespace ovrex::window
