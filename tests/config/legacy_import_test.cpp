/*
 * Exercises Database::migrate_from_json, which fills a new database from the settings file,
 * launchpad and page files and layout files that earlier versions kept on disk. Each test writes
 * such files into the Profile fixture's temporary home or executable directory and opens a
 * Database through the fixture. It then runs the import and reads the result back through the load
 * and get calls or as raw SQL rows. Together the tests fix when the import runs at all, which
 * settings file counts, how names, extensions and duplicates are filtered, how the launchpad order
 * is built, and that a failed import leaves nothing behind.
 */
#include <gtest/gtest.h>

#include "config/database.h"
#include "config/legacy_files.h"
#include "config/multiviewer_config.h"
#include "db_test_util.h"
#include "profile_fixture.h"
#include "common/fs.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

using testing::ok;
using testing::raw_rows;
using Names = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// Keeps the names in the order given, so the comparisons below check the order of launchpads as
// well as which ones exist.
Names names_of(const std::vector<MultiviewerLaunchpad>& launchpads) {
  Names names;
  for (const auto& l : launchpads) names.push_back(l.name);
  return names;
}

// Only stored custom layouts come back: the tests expect built-in names such as 2x2 or 1x1 to be
// absent even when a legacy file lists them.
Names layout_names(Database& db) {
  Names names;
  for (const auto& l : ok(db.load_layouts())) names.push_back(l.name);
  return names;
}

// Adds nothing to Profile; gtest builds a new fixture per test, so each test starts with its own
// empty home and executable directory.
class LegacyImport : public testing::Profile {};

// With no legacy file the import stores the default configuration and six starter launchpads, each
// with layout 2x2 and no sources. The stored order stays empty, yet load_launchpads_ordered still
// returns all six in sequence, so callers must not read the order table alone.
TEST_F(LegacyImport, WithoutLegacyFilesWritesTheDefaultsAndSixStarterLaunchpads) {
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(ok(db.load_config()), MultiviewerConfig{});
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name, layout, quadrant_sources FROM launchpads"),
            (Rows{{"Launchpad 1", "2x2", "[]"}, {"Launchpad 2", "2x2", "[]"}, {"Launchpad 3", "2x2", "[]"},
                  {"Launchpad 4", "2x2", "[]"}, {"Launchpad 5", "2x2", "[]"}, {"Launchpad 6", "2x2", "[]"}}));
  EXPECT_TRUE(ok(db.load_launchpad_order()).empty());
  EXPECT_EQ(names_of(ok(MultiviewerConfig::load_launchpads_ordered(db))),
            (Names{"Launchpad 1", "Launchpad 2", "Launchpad 3", "Launchpad 4", "Launchpad 5", "Launchpad 6"}));
  // After the import the pads and layouts folders exist under the base directory.
  EXPECT_TRUE(std::filesystem::is_directory(base() / "pads"));
  EXPECT_TRUE(std::filesystem::is_directory(base() / "layouts"));
  EXPECT_FALSE(std::filesystem::exists(base() / "pages")) << "the page folder is never created";
}

// Any row in settings marks the database as populated, and the import then succeeds without
// touching it: the port from the file, the pad file and the starter launchpads all stay out.
TEST_F(LegacyImport, ADatabaseWithSettingsImportsNothing) {
  test::write_text(base() / "quarn-ovrex-config.json", R"({"web_api_port":2000})");
  test::write_text(base() / "pads/a.ovrexpad", pad_file("A", "1x1"));
  Database db = open();
  EXPECT_TRUE(db.set_setting("anything", "x"));
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(raw_rows(db.handle(), "SELECT key FROM settings"), (Rows{{"anything"}}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM launchpads"), (Rows{{"0"}}));
}

// The legacy pad_order key becomes the launchpad order even though no files exist for B and A. The
// layout named 2x2 is dropped for clashing with a built-in name, leaving Mine and Other in file
// order.
TEST_F(LegacyImport, TheConfigurationFileIsImportedWithItsLayoutsButNoBuiltInNames) {
  test::write_text(base() / "quarn-ovrex-config.json",
                   R"({"web_api_port":2000,"pad_order":["B","A"],"custom_layouts":[)" + layout_file("Mine") + "," +
                       layout_file("2x2", 2) + "," + layout_file("Other") + "]}");
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  auto c = ok(db.load_config());
  EXPECT_EQ(c.web_api_port, 2000);
  EXPECT_EQ(c.output_fps, 0u) << "the file's own default";
  EXPECT_EQ(layout_names(db), (Names{"Mine", "Other"}));
  // A configuration alone does not prevent the starter launchpads; they join its order.
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"B", "A", "Launchpad 1", "Launchpad 2", "Launchpad 3", "Launchpad 4",
                                              "Launchpad 5", "Launchpad 6"}));
}

// The first start has a per-user settings file that is not JSON, and the import falls back to the
// defaults instead of reading the file next to the executable, whose port is 3000.
TEST_F(LegacyImport, TheFileNextToTheExecutableIsReadOnlyWhenThePerUserOneCannotBe) {
  test::write_text(exe_dir() / "quarn-ovrex-config.json", R"({"web_api_port":3000})");
  {
    test::write_text(base() / "quarn-ovrex-config.json", "{ not json");
    Database db = open();
    EXPECT_TRUE(db.migrate_from_json());
    EXPECT_EQ(ok(db.load_config()).web_api_port, 1928) << "an invalid per-user file hides the other one";
  }
  // Deleting the database makes the next open a fresh, unpopulated one; otherwise the second
  // import would find the first run's settings and skip everything. Deleting the per-user file
  // then lets the executable-side file be read.
  std::filesystem::remove(base() / "quarn-ovrex.db");
  std::filesystem::remove(base() / "quarn-ovrex-config.json");
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(ok(db.load_config()).web_api_port, 3000);
}

// without_home rebuilds the host seams with no HOME and no account home, so the database and every
// legacy file, pages included, are looked up next to the executable.
TEST_F(LegacyImport, WithoutAHomeDirectoryTheFilesNextToTheExecutableAreUsed) {
  without_home();
  test::write_text(exe_dir() / "quarn-ovrex-config.json", R"({"web_api_port":3100})");
  test::write_text(exe_dir() / "pads/x.ovrexpad", pad_file("X", "1x1"));
  test::write_text(exe_dir() / "pages/y.ovrexpage", pad_file("Y", "1x1"));
  Database db = open();
  EXPECT_EQ(db.path(), exe_dir() / "quarn-ovrex.db");
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(ok(db.load_config()).web_api_port, 3100);
  EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"X", "Y"}));
}

// Both launchpad extensions count in any letter case, a .json file in pads is ignored, a file that
// does not parse is skipped, and a launchpad with an empty name still goes in.
TEST_F(LegacyImport, LaunchpadFilesOfBothExtensionsInAnyCaseAndTheLastListedWins) {
  test::write_text(base() / "pads/one.ovrexpad", pad_file("Same", "1x1", R"(["first"])"));
  test::write_text(base() / "pads/two.OVREXLAUNCHPAD", pad_file("Same", "3x3", R"(["second"])"));
  test::write_text(base() / "pads/ignored.json", pad_file("Ignored", "1x1"));
  test::write_text(base() / "pads/broken.ovrexpad", "{");
  test::write_text(base() / "pads/empty-name.ovrexpad", pad_file("", "1x1"));
  // Listing order is not fixed, so the expected winner comes from list_entries: whichever Same
  // file comes later there must set the layout, 1x1 or 3x3.
  std::string last_listed;
  for (const auto& entry : list_entries(base() / "pads")) {
    if (entry.filename() == "one.ovrexpad") last_listed = "1x1";
    if (entry.filename() == "two.OVREXLAUNCHPAD") last_listed = "3x3";
  }
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  auto same = db.get_launchpad("Same");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->layout, last_listed);
  EXPECT_TRUE(db.get_launchpad("")) << "an empty name is imported as it is";
  EXPECT_FALSE(db.get_launchpad("Ignored"));
  // Two rows, Same and the empty name: once launchpad files are imported the six starter
  // launchpads are not added, unlike the configuration-only case.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT COUNT(*) FROM launchpads"), (Rows{{"2"}})) << "no starter launchpads";
}

// A launchpad name becomes its program output's NDI name: one with a NUL or another control
// character is not imported (one log line names the file), the other files are.
TEST_F(LegacyImport, LaunchpadFilesWhoseNameHoldsAControlCharacterAreLeftOut) {
  test::write_text(base() / "pads/nul.ovrexpad", pad_file(R"(Cam\u0000B)", "1x1"));
  test::write_text(base() / "pads/bell.ovrexlaunchpad", pad_file(R"(Bell\u0007)", "1x1"));
  test::write_text(base() / "pads/good.ovrexpad", pad_file("Good", "1x1"));
  test::write_text(base() / "pages/line.ovrexpage", pad_file(R"(Two\nLines)", "1x1"));
  Database db = open();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(db.migrate_from_json());
  // Only the import runs between capture and read, so the log holds just its lines.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"Good"}));
  EXPECT_NE(log.find("Launchpad file " + (base() / "pads/nul.ovrexpad").string() +
                     " not imported: Launchpad name contains null byte\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Launchpad file " + (base() / "pads/bell.ovrexlaunchpad").string() +
                     " not imported: Launchpad name contains a control character\n"),
            std::string::npos)
      << log;
  // The page file whose name holds a newline is refused too; for it only the path and "not
  // imported" are checked, not the reason.
  EXPECT_NE(log.find((base() / "pages/line.ovrexpage").string() + " not imported"), std::string::npos) << log;
}

TEST_F(LegacyImport, PagesOnlyAddNamesThatAreStillMissing) {
  test::write_text(base() / "pads/a.ovrexpad", pad_file("Shared", "1x1"));
  test::write_text(base() / "pages/a.ovrexpage", pad_file("Shared", "4x4"));
  test::write_text(base() / "pages/b.OvrexPage", pad_file("Page only", "2x2"));
  test::write_text(base() / "pages/c.ovrexpad", pad_file("Wrong extension", "2x2"));
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(db.get_launchpad("Shared")->layout, "1x1");
  EXPECT_TRUE(db.get_launchpad("Page only"));
  EXPECT_FALSE(db.get_launchpad("Wrong extension"));
}

// launchpad_order is kept as written and Third, which it does not name, is appended;
// load_launchpads_ordered returns the same sequence.
TEST_F(LegacyImport, LaunchpadsMissingFromTheImportedOrderAreAppendedToIt) {
  test::write_text(base() / "quarn-ovrex-config.json", R"({"launchpad_order":["Second","First"]})");
  test::write_text(base() / "pads/1.ovrexpad", pad_file("First", "1x1"));
  test::write_text(base() / "pads/2.ovrexpad", pad_file("Second", "1x1"));
  test::write_text(base() / "pads/3.ovrexpad", pad_file("Third", "1x1"));
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"Second", "First", "Third"}));
  EXPECT_EQ(names_of(ok(MultiviewerConfig::load_launchpads_ordered(db))), (Names{"Second", "First", "Third"}));
}

// A layout file replaces a configuration layout of the same name, so Mine ends with the file's
// three boxes, not one. The 1x1 file is skipped as a built-in name, and notes.txt and the file
// named just .json are not read.
TEST_F(LegacyImport, LayoutFilesReplaceTheConfigurationsLayoutsAndSkipBuiltInNames) {
  test::write_text(base() / "quarn-ovrex-config.json", R"({"custom_layouts":[)" + layout_file("Mine", 1) + "]}");
  test::write_text(base() / "layouts/mine.JSON", layout_file("Mine", 3));
  test::write_text(base() / "layouts/builtin.json", layout_file("1x1", 2));
  test::write_text(base() / "layouts/notes.txt", layout_file("Text", 2));
  test::write_text(base() / "layouts/.json", layout_file("Hidden", 2));
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(layout_names(db), (Names{"Mine"}));
  EXPECT_EQ(db.get_layout("Mine")->boxes.size(), 3u);
}

// The secret half of orbiq_keypair moves to orbiq-secret.key and is blanked in the stored setting,
// while load_config joins them again so callers still see S.
TEST_F(LegacyImport, TheLegacyKeyPairsSecretGoesIntoTheKeyFile) {
  test::write_text(base() / "quarn-ovrex-config.json", R"({"orbiq_keypair":{"public_key":"P","secret_key":"S"}})");
  Database db = open();
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(db.get_setting("orbiq_keypair"), R"({"public_key":"P","secret_key":""})");
  EXPECT_EQ(test::read_text(base() / "orbiq-secret.key"), "S");
  EXPECT_EQ(ok(db.load_config()).orbiq_keypair, (OrbiqKeypairConfig{"P", "S"}));
}

// The trigger aborts the insert of iso_record_audio, failing the import partway through its
// settings writes; is_populated staying false shows the whole import rolled back.
TEST_F(LegacyImport, AFailingImportLeavesTheDatabaseEmptyForTheNextStart) {
  test::write_text(base() / "quarn-ovrex-config.json", R"({"web_api_port":2000})");
  Database db = open();
  // The last key of the record cannot be written: neither the legacy nor the default record goes in.
  testing::raw_exec(db.handle(),
                    "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'iso_record_audio' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto st = db.migrate_from_json();
  ASSERT_FALSE(st);
  // rfind from position 0 matches only at the start, so this checks the message begins with that
  // prefix.
  EXPECT_EQ(st.error().rfind("Failed to import the files of an earlier version: ", 0), 0u) << st.error();
  EXPECT_FALSE(db.is_populated()) << "neither the legacy nor the default record went in";
  testing::raw_exec(db.handle(), "DROP TRIGGER refuse");
  // With the trigger gone the database is still empty, so this call imports the file again and the
  // failure did not block the next start.
  EXPECT_TRUE(db.migrate_from_json());
  EXPECT_EQ(ok(db.load_config()).web_api_port, 2000);
}

// Both handles are opened before either imports; the second import still succeeds, and A appears
// once, so it sees the first one's work instead of copying again.
TEST_F(LegacyImport, TwoProcessesStartingOnANewDatabaseImportOnce) {
  test::write_text(base() / "pads/a.ovrexpad", pad_file("A", "1x1"));
  Database first = open();
  Database second = open();
  EXPECT_TRUE(first.migrate_from_json());
  EXPECT_TRUE(second.migrate_from_json());
  EXPECT_EQ(raw_rows(first.handle(), "SELECT name FROM launchpads"), (Rows{{"A"}}));
}

TEST_F(LegacyImport, SpecialFilesInPlaceOfLegacyFilesAreSkippedAndLeftAlone) {
  // Each special-file kind is tried in turn; removing the home each round gives every kind a clean
  // profile.
  for (auto kind : test::all_special_files()) {
    SCOPED_TRACE(test::special_file_name(kind));
    std::filesystem::remove_all(tmp / "home");
    const std::filesystem::path specials[] = {base() / "quarn-ovrex-config.json", base() / "pads/bad.ovrexpad",
                                              base() / "pages/bad.ovrexpage", base() / "layouts/bad.json"};
    // The same kSettingsFileMaxBytes passed here is passed to special_file_intact below.
    for (const auto& path : specials) test::make_special_file(path, kind, kSettingsFileMaxBytes);
    test::write_text(exe_dir() / "quarn-ovrex-config.json", R"({"web_api_port":2000})");
    test::write_text(base() / "pads/good.ovrexpad", pad_file("Good", "1x1"));
    test::write_text(base() / "layouts/good.json", layout_file("Mine"));
    Database db = open();
    // No migrate_from_json call: the checks below rely on MultiviewerConfig::load bringing in the
    // legacy files itself, with the good files still arriving beside the skipped ones.
    MultiviewerConfig c = ok(MultiviewerConfig::load(db));
    EXPECT_EQ(c.web_api_port, 2000) << "the per-user file cannot be read: the one next to the program is";
    EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"Good"}));
    EXPECT_EQ(layout_names(db), (Names{"Mine"}));
    // Each special file must still be as make_special_file left it.
    for (const auto& path : specials) EXPECT_TRUE(test::special_file_intact(path, kind, kSettingsFileMaxBytes)) << path;
  }
}

}  // namespace
}  // namespace ovrex::config
