/*
 * Tests the layout store at three levels. Database methods store any row. MultiviewerConfig and
 * designer_storage readers leave out rows with built-in names, and designer_storage opens the
 * profile's database itself. The Profile fixture provides base(), exe_dir(), open() and
 * layout_file(). Tests write legacy JSON files before the first load, because designer_storage
 * imports them into the table whenever it holds no custom layouts. The last suite runs a separate
 * designer process that writes layouts while this process saves its whole configuration to the
 * same database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/database.h"
#include "config/designer_storage.h"
#include "config/legacy_files.h"
#include "config/multiviewer_config.h"
#include "db_test_util.h"
#include "profile_fixture.h"
#include "common/fs.h"
#include "support/process.h"
#include "support/special_files.h"

namespace ovrex::config {
namespace {

using testing::ok;
using testing::raw_rows;
using Names = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

Names names_of(const std::vector<CustomLayout>& layouts) {
  Names names;
  for (const auto& l : layouts) names.push_back(l.name);
  return names;
}

// Every box is half width and half height at the default position; only viewer_number differs, so
// boxes built from different numbers are distinct.
ViewerBox box(std::uint64_t number) {
  ViewerBox b;
  b.width = 0.5f;
  b.height = 0.5f;
  b.viewer_number = number;
  return b;
}

class Layouts : public testing::Profile {};

// The empty check comes first, then the built-in check on the trimmed name. That match is
// case-sensitive, so "2X2" is a custom layout. New layouts are stored with "[]" boxes.
TEST_F(Layouts, CreateTrimsAndRefusesBuiltInAndTakenNames) {
  Database db = open();
  const std::pair<const char*, const char*> refusals[] = {
      {"", "Layout name cannot be empty"},
      {" \t ", "Layout name cannot be empty"},
      {"2x2", "Cannot create a layout with a built-in name; choose a different name."},
      {"  2x2  ", "Cannot create a layout with a built-in name; choose a different name."},
  };
  for (const auto& [name, error] : refusals) {
    auto st = db.create_layout(name);
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error(), error);
  }
  ASSERT_TRUE(db.create_layout("2X2")) << "built-in names are case-sensitive";
  ASSERT_TRUE(db.create_layout("  Studio "));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name, boxes FROM layouts"), (Rows{{"2X2", "[]"}, {"Studio", "[]"}}));
  auto again = db.create_layout("Studio");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A layout with this name already exists");
}

// The stored boxes do not decode, so get and the list skip the row, but holds_layout only checks
// whether the row exists. Create therefore still counts the trimmed name as taken and leaves the
// raw row untouched.
TEST_F(Layouts, CreateRefusesANameWhoseStoredRowDoesNotReadAndLeavesTheRowAsItIs) {
  Database db = open();
  testing::raw_exec(db.handle(), "INSERT INTO layouts VALUES ('Broken', '[{\"x\":1}]')");
  EXPECT_FALSE(db.get_layout("Broken"));
  EXPECT_TRUE(ok(db.load_layouts()).empty());
  EXPECT_EQ(ok(db.holds_layout("Broken")), true);
  EXPECT_EQ(ok(db.holds_layout("Other")), false);
  const Status created = db.create_layout(" Broken ");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "A layout with this name already exists");
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name, boxes FROM layouts"), (Rows{{"Broken", "[{\"x\":1}]"}}));
}

// Boxes that are undecodable, a blob, or invalid UTF-8 cast to text make a row unreadable. A row
// whose name is a blob is neither listed nor reported, and holds() does not find it.
// load_layout_rows reports "2x2" as unreadable, while MultiviewerConfig drops built-in names from
// both lists.
TEST_F(Layouts, TheRowReadNamesTheRowsThatDoNotReadBesideTheLayouts) {
  Database db = open();
  testing::raw_exec(db.handle(),
                    "INSERT INTO layouts VALUES ('Good', '[]'), ('Broken', '{broken'), ('Blob', X'5B5D'),"
                    " ('Bytes', CAST(X'5BFF5D' AS TEXT)), (X'4E616D65', '[]'), ('2x2', 'nope'), ('Also', '[]')");
  const StoredLayouts stored = ok(db.load_layout_rows());
  EXPECT_EQ(names_of(stored.layouts), (Names{"Good", "Also"}));
  EXPECT_EQ(stored.unreadable, (Names{"Broken", "Blob", "Bytes", "2x2"})) << "a name that is a blob names nothing";
  EXPECT_TRUE(stored.holds("Broken"));
  EXPECT_TRUE(stored.holds("Good"));
  EXPECT_FALSE(stored.holds("Name"));
  EXPECT_EQ(names_of(ok(db.load_layouts())), (Names{"Good", "Also"}));
  const StoredLayouts custom = ok(MultiviewerConfig::load_stored_custom_layouts(db));
  EXPECT_EQ(names_of(custom.layouts), (Names{"Good", "Also"}));
  EXPECT_EQ(custom.unreadable, (Names{"Broken", "Blob", "Bytes"})) << "built-in names left out";
}

// The import fills in only names the table does not hold, so the unreadable stored Kept blocks the
// file's Kept and its raw text stays, while New is imported.
TEST_F(Layouts, TheImportOfEarlierLayoutsNeverWritesOverAStoredRowThatDoesNotRead) {
  test::write_text(base() / "layouts/kept.json", layout_file("Kept", 2));
  test::write_text(base() / "layouts/new.json", layout_file("New", 1));
  Database db = open();
  testing::raw_exec(db.handle(), "INSERT INTO layouts VALUES ('Kept', '{broken')");
  EXPECT_EQ(names_of(ok(designer_storage::load_layouts(db))), (Names{"New"}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT boxes FROM layouts WHERE name = 'Kept'"), (Rows{{"{broken"}}));
  const StoredLayouts stored = ok(designer_storage::load_stored_layouts(db));
  EXPECT_EQ(stored.unreadable, (Names{"Kept"}));
}

// Saving A again replaces its boxes in place, so the list stays A, B. The stored text equals what
// encode_boxes_compact produces.
TEST_F(Layouts, SaveStoresCompactBoxesAndKeepsTheTablePlace) {
  Database db = open();
  ASSERT_TRUE(db.save_layout(CustomLayout{"A", {box(1)}}));
  ASSERT_TRUE(db.save_layout(CustomLayout{"B", {}}));
  ASSERT_TRUE(db.save_layout(CustomLayout{"A", {box(1), box(2)}}));
  EXPECT_EQ(names_of(ok(db.load_layouts())), (Names{"A", "B"}));
  EXPECT_EQ(db.get_layout("A")->boxes.size(), 2u);
  EXPECT_EQ(raw_rows(db.handle(), "SELECT boxes FROM layouts WHERE name = 'B'"), (Rows{{"[]"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT boxes FROM layouts WHERE name = 'A'")[0][0], encode_boxes_compact({box(1), box(2)}));
}

// Database stores and lists a row named like a built-in, but both higher-level readers drop it.
// designer_storage refuses to delete it, while Database::delete_layout removes it.
TEST_F(Layouts, ARowNamedLikeABuiltInLayoutIsStoredButNeverListed) {
  Database db = open();
  ASSERT_TRUE(db.save_layout(CustomLayout{"2x2", {box(1)}}));
  ASSERT_TRUE(db.save_layout(CustomLayout{"Mine", {}}));
  EXPECT_EQ(names_of(ok(db.load_layouts())), (Names{"2x2", "Mine"}));
  EXPECT_EQ(names_of(ok(MultiviewerConfig::load_custom_layouts_from_dir(db))), (Names{"Mine"}));
  EXPECT_EQ(names_of(ok(designer_storage::load_layouts(db))), (Names{"Mine"}));
  EXPECT_TRUE(db.get_layout("2x2"));
  auto refused = designer_storage::delete_layout("2x2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Cannot delete built-in layout");
  EXPECT_TRUE(db.get_layout("2x2"));
  ASSERT_TRUE(db.delete_layout("2x2"));
  EXPECT_FALSE(db.get_layout("2x2"));
}

// designer_storage::delete_layout takes no database and opens the profile's own, so it sees the
// row saved through db, and a second delete reports the layout as missing.
TEST_F(Layouts, DeleteReportsAMissingLayout) {
  Database db = open();
  auto st = db.delete_layout("ghost");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Layout not found");
  ASSERT_TRUE(db.save_layout(CustomLayout{"Mine", {}}));
  ASSERT_TRUE(designer_storage::delete_layout("Mine"));
  EXPECT_FALSE(db.get_layout("Mine"));
  EXPECT_EQ(designer_storage::delete_layout("Mine").error(), "Layout not found");
}

TEST_F(Layouts, BoxesAboveTheParsedTextCapAreAnUnreadableRow) {
  Database db = open();
  for (auto [name, size] : {std::pair<const char*, std::size_t>{"AtCap", kParsedTextMaxBytes},
                            std::pair<const char*, std::size_t>{"OverCap", kParsedTextMaxBytes + 1}}) {
    // Starts with one five-number box, then pads with spaces so the closing bracket brings the
    // text to exactly size bytes.
    std::string boxes = "[[0,0,1,1,1]";
    boxes.resize(size - 1, ' ');
    auto insert = db.prepare("INSERT INTO layouts (name, boxes) VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, name).bind(2, boxes + "]").run());
  }
  EXPECT_EQ(names_of(ok(db.load_layouts())), (Names{"AtCap"}));
  EXPECT_TRUE(db.get_layout("AtCap"));
  EXPECT_FALSE(db.get_layout("OverCap"));
}

TEST_F(Layouts, ABrokenSchemaIsAnErrorOnTheListRead) {
  Database db = open();
  testing::raw_exec(db.handle(), "DROP TABLE layouts");
  auto read = db.load_layouts();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::StartsWith("Failed to read layouts"));
}

// A damaged table must fail the read; otherwise it would look empty and would start a fresh import
// of the legacy files.
TEST_F(Layouts, ADamagedTableIsAnErrorInsteadOfStartingTheReImport) {
  Database db = open();
  ASSERT_TRUE(db.save_layout(CustomLayout{"Mine", {}}));
  testing::damage_table(db, "layouts");
  auto read = db.load_layouts();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::StartsWith("Failed to read layouts: database disk image is malformed"));
}

// From the per-user config, the box-less "Invalid" entry and the built-in-named "1x1" are dropped,
// and the other members' types do not matter. The later db read shows the import wrote Valid into
// the table.
TEST_F(Layouts, WithoutCustomLayoutsTheLegacyOnesAreImportedGoodOnesOnly) {
  test::write_text(base() / "quarn-ovrex-config.json",
                   R"({"layout":"plain string is fine here","custom_layouts":[)" + layout_file("Valid") +
                       R"(,{"name":"Invalid","boxes":[{}]},)" + layout_file("1x1") + "]}");
  auto layouts = designer_storage::load_layouts();
  ASSERT_TRUE(layouts) << layouts.error();
  EXPECT_EQ(names_of(*layouts), (Names{"Valid"}));
  Database db = open();
  EXPECT_EQ(names_of(ok(db.load_layouts())), (Names{"Valid"}));
}

// Three sources are read in turn: per-user config, then the config beside the executable, then the
// layouts folder. A later source replaces a same-named layout but keeps its first position: A has
// 1 box, B has 2, C has 3.
TEST_F(Layouts, LegacySourcesReplaceEarlierOnesInTheirOrder) {
  test::write_text(base() / "quarn-ovrex-config.json",
                   R"({"custom_layouts":[)" + layout_file("A", 1) + "," + layout_file("B", 1) + "," + layout_file("C", 1) + "]}");
  test::write_text(exe_dir() / "quarn-ovrex-config.json", R"({"custom_layouts":[)" + layout_file("B", 2) + "," + layout_file("C", 2) + "]}");
  test::write_text(base() / "layouts/c.json", layout_file("C", 3));
  Database db = open();
  auto layouts = ok(designer_storage::load_layouts(db));
  ASSERT_EQ(names_of(layouts), (Names{"A", "B", "C"}));
  EXPECT_EQ(layouts[0].boxes.size(), 1u);
  EXPECT_EQ(layouts[1].boxes.size(), 2u) << "the file next to the executable wins over the per-user one";
  EXPECT_EQ(layouts[2].boxes.size(), 3u) << "the layouts folder wins over both";
}

TEST_F(Layouts, TwoLayoutFilesOfOneNameLeaveTheOneListedLast) {
  test::write_text(base() / "layouts/lower.json", layout_file("Same", 1));
  // The uppercase .JSON extension is still read, so the extension match ignores case.
  test::write_text(base() / "layouts/upper.JSON", layout_file("Same", 2));
  std::size_t expected = 0;
  // The import keeps whichever file the directory listing yields last, so the expected box count
  // is taken from that same listing order.
  for (const auto& entry : list_entries(base() / "layouts")) expected = entry.filename() == "lower.json" ? 1 : 2;
  Database db = open();
  auto layouts = ok(designer_storage::load_layouts(db));
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].boxes.size(), expected);
}

// The import runs only while the table holds no custom layouts. Deleting Old empties it again, so
// the next load re-imports Old from its file, which still exists.
TEST_F(Layouts, AfterEveryCustomLayoutIsDeletedTheLegacyOnesComeBack) {
  test::write_text(base() / "layouts/old.json", layout_file("Old"));
  Database db = open();
  ASSERT_TRUE(db.save_layout(CustomLayout{"New", {}}));
  EXPECT_EQ(names_of(ok(designer_storage::load_layouts(db))), (Names{"New"})) << "no import while a custom layout exists";
  ASSERT_TRUE(designer_storage::delete_layout("New"));
  EXPECT_EQ(names_of(ok(designer_storage::load_layouts(db))), (Names{"Old"}));
  ASSERT_TRUE(designer_storage::delete_layout("Old"));
  EXPECT_EQ(names_of(ok(designer_storage::load_layouts(db))), (Names{"Old"}));
}

TEST_F(Layouts, SpecialFilesInPlaceOfLegacyLayoutSourcesAreSkippedAndLeftAlone) {
  for (auto kind : test::all_special_files()) {
    SCOPED_TRACE(test::special_file_name(kind));
    // Clears the profile home so each special-file kind starts from fresh sources.
    std::filesystem::remove_all(tmp / "home");
    const std::filesystem::path specials[] = {base() / "quarn-ovrex-config.json", base() / "layouts/bad.json"};
    for (const auto& path : specials) test::make_special_file(path, kind, kSettingsFileMaxBytes);
    test::write_text(exe_dir() / "quarn-ovrex-config.json", R"({"custom_layouts":[)" + layout_file("Beside") + "]}");
    test::write_text(base() / "layouts/good.json", layout_file("Mine"));
    auto layouts = designer_storage::load_layouts();
    ASSERT_TRUE(layouts) << layouts.error();
    EXPECT_EQ(names_of(*layouts), (Names{"Beside", "Mine"}));
    // The special files are skipped without error and left unchanged, while the config beside the
    // executable and the good folder file still import.
    for (const auto& path : specials) EXPECT_TRUE(test::special_file_intact(path, kind, kSettingsFileMaxBytes)) << path;
  }
}

TEST_F(Layouts, AnUnopenableDatabaseIsReportedByTheDesignerStorage) {
  // A directory at the database path makes opening fail, and both designer_storage calls report
  // the "Failed to open database: " prefix.
  std::filesystem::create_directories(base() / "quarn-ovrex.db");
  auto layouts = designer_storage::load_layouts();
  ASSERT_FALSE(layouts);
  EXPECT_EQ(layouts.error().rfind("Failed to open database: ", 0), 0u) << layouts.error();
  EXPECT_EQ(designer_storage::delete_layout("x").error().rfind("Failed to open database: ", 0), 0u);
}

}  // namespace
}  // namespace ovrex::config

namespace ovrex::config {
namespace {

class DesignerBesideEngine : public testing::Profile {};

// The designer process saves kLayouts layouts while this engine repeatedly saves its whole
// configuration. All layouts are visible afterwards, so the config saves do not overwrite them,
// and the last port written is 2000 + 59 = 2059.
TEST_F(DesignerBesideEngine, LayoutsSavedByTheDesignerProcessReachTheRunningEngine) {
  Database engine = open();
  MultiviewerConfig config = ok(MultiviewerConfig::load(engine));
  constexpr int kLayouts = 60;
  test::ChildProcess designer(OVREX_DB_TOOL, {.args = {"designer", std::to_string(kLayouts)},
                                              .env = test::base_env({{"HOME", (tmp / "home").string()}}),
                                              .cwd = std::nullopt});
  // Meanwhile the engine keeps saving its whole configuration and reading the layouts.
  for (int i = 0; i < 60; ++i) {
    config.web_api_port = static_cast<std::uint16_t>(2000 + i);
    ASSERT_TRUE(engine.save_config(config));
    (void)ok(MultiviewerConfig::load_custom_layouts_from_dir(engine));
  }
  // The designer has at most 60 seconds to exit; a nonzero status fails the test and shows its
  // stderr.
  auto result = designer.wait(std::chrono::seconds(60));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ok(MultiviewerConfig::load_custom_layouts_from_dir(engine)).size(), static_cast<size_t>(kLayouts));
  EXPECT_EQ(engine.get_setting("web_api_port"), "2059");
}

}  // namespace
}  // namespace ovrex::config
