/*
 * Tests the launchpad store against a real database file. The store creates, orders, renames,
 * saves, loads and deletes launchpads, and exports them to the launchpad file JSON and reads them
 * back. The fixture opens a new database in a temporary directory for each test. Its ordered()
 * helper lists launchpads through MultiviewerConfig::load_launchpads_ordered, which merges the
 * saved launchpad_order table with the rows of the launchpads table. Some tests write raw SQL to
 * reach stored states the API cannot produce, such as blob columns, undecodable JSON and over-cap
 * text, and then check the stored rows with raw_rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/database.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "db_test_util.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

using testing::ok;
using testing::open_db;
using testing::raw_rows;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Keeps the input order, so a single vector comparison checks both which launchpads are present
// and in what order.
Names names_of(const std::vector<MultiviewerLaunchpad>& launchpads) {
  Names names;
  for (const auto& l : launchpads) names.push_back(l.name);
  return names;
}

// tmp is declared before db, so the directory already exists when open_db builds the database path
// from it, because members are initialised in declaration order.
class Launchpads : public ::testing::Test {
 protected:
  test::TempDir tmp;
  Database db = open_db(tmp / "quarn-ovrex.db");
  // Reads the merged display order rather than either table alone; ok() unwraps the load result.
  Names ordered() { return names_of(ok(MultiviewerConfig::load_launchpads_ordered(db))); }
};

// No order has been saved, so the listing falls back to the launchpads table's row order (B, A,
// C), and create alone writes nothing to launchpad_order.
TEST_F(Launchpads, FreshDatabaseListsLaunchpadsInCreationOrderWithoutAnOrder) {
  ASSERT_TRUE(db.create_launchpad("B", "2x2"));
  ASSERT_TRUE(db.create_launchpad("A", "2x2"));
  ASSERT_TRUE(db.create_launchpad("C", "1x1"));
  EXPECT_EQ(ordered(), (Names{"B", "A", "C"}));
  EXPECT_TRUE(ok(db.load_launchpad_order()).empty());
}

// Once an order exists, create appends the new name at the next index: B holds 0 and A holds 1, so
// C gets 2.
TEST_F(Launchpads, AfterTheOrderIsSavedNewLaunchpadsAreAppendedLast) {
  ASSERT_TRUE(db.create_launchpad("A", "2x2"));
  ASSERT_TRUE(db.create_launchpad("B", "2x2"));
  EXPECT_TRUE(db.save_launchpad_order({"B", "A"}));
  ASSERT_TRUE(db.create_launchpad("C", "1x1"));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT idx, name FROM launchpad_order ORDER BY idx"),
            (Rows{{"0", "B"}, {"1", "A"}, {"2", "C"}}));
  EXPECT_EQ(ordered(), (Names{"B", "A", "C"}));
}

// Each case saves an order over rows A–D, which were created in that order. Case one: C is kept,
// "gone" is dropped because no such row exists, A is kept, and the missing B and D are appended in
// table order. Case two keeps only the first B. Case four has only a stale name, so the result
// equals the table order.
TEST_F(Launchpads, OrderMergeSkipsStaleAndRepeatedNamesAndAppendsTheMissing) {
  for (const char* name : {"A", "B", "C", "D"}) ASSERT_TRUE(db.create_launchpad(name, "2x2"));
  const std::pair<Names, Names> cases[] = {
      {{"C", "gone", "A"}, {"C", "A", "B", "D"}},
      {{"B", "B", "A", "B"}, {"B", "A", "C", "D"}},
      {{"D", "C", "B", "A"}, {"D", "C", "B", "A"}},
      {{"gone"}, {"A", "B", "C", "D"}},
  };
  for (const auto& [order, expected] : cases) {
    EXPECT_TRUE(db.save_launchpad_order(order));
    EXPECT_EQ(ordered(), expected);
  }
}

TEST_F(Launchpads, CreateTrimsAndRefusesInOrder) {
  // Leading space and tab and trailing no-break space (U+00A0) and space are all trimmed, so the
  // stored name is exactly "Studio", stored with an empty source list "[]".
  ASSERT_TRUE(db.create_launchpad(" \tStudio\u00a0 ", "1x1"));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT * FROM launchpads"), (Rows{{"Studio", "1x1", "[]"}}));
  // The empty check comes before the duplicate check, and the duplicate check compares the trimmed
  // name, so "  Studio " collides with "Studio".
  const std::pair<const char*, const char*> refusals[] = {
      {"   ", "Launchpad name cannot be empty"},
      {"", "Launchpad name cannot be empty"},
      {"Studio", "A launchpad with this name already exists"},
      {"  Studio ", "A launchpad with this name already exists"},
  };
  for (const auto& [name, error] : refusals) {
    auto st = db.create_launchpad(name, "2x2");
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error(), error) << name;
  }
  // Only the case differs from "Studio", and create accepts it, so names are compared byte for
  // byte.
  EXPECT_TRUE(db.create_launchpad("studio", "2x2")) << "names are case-sensitive";
}

TEST_F(Launchpads, RenameRefusesInOrderAndKeepsThePlaceInTheOrder) {
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(db.create_launchpad(name, "2x2"));
  // The rows show the order of checks: empty target first, then a taken target, then a missing
  // source. The target is trimmed (" A " becomes A, which is taken even though it is the source),
  // but the source is not (" A" is not found).
  const std::tuple<const char*, const char*, const char*> refusals[] = {
      {"missing", "  ", "Launchpad name cannot be empty"},
      {"missing", "B", "A launchpad with this name already exists"},
      {"A", " A ", "A launchpad with this name already exists"},
      {"missing", "New", "Launchpad not found"},
      {" A", "New", "Launchpad not found"},
  };
  for (const auto& [from, to, error] : refusals) {
    auto st = MultiviewerConfig::rename_launchpad(db, from, to);
    ASSERT_FALSE(st) << from << " -> " << to;
    EXPECT_EQ(st.error(), error) << from << " -> " << to;
  }
  // B sits in the middle of the saved order, so the rename must rewrite its entry in place (b
  // stays at index 1), and the layout and sources move with the row.
  EXPECT_TRUE(db.save_launchpad_order({"C", "B", "A"}));
  ASSERT_TRUE(db.save_launchpad("B", "3x3", {std::nullopt, "CAM 2"}));
  ASSERT_TRUE(MultiviewerConfig::rename_launchpad(db, "B", "  b  "));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"C", "b", "A"}));
  EXPECT_EQ(db.get_launchpad("b"), (MultiviewerLaunchpad{"b", "3x3", {std::nullopt, "CAM 2"}}));
  EXPECT_EQ(db.get_launchpad("B"), std::nullopt);
}

// With no saved order, the renamed launchpad lists after the others in table order, and the rename
// does not create an order.
TEST_F(Launchpads, RenameWithoutAnOrderMovesTheLaunchpadToTheEnd) {
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(db.create_launchpad(name, "2x2"));
  ASSERT_TRUE(MultiviewerConfig::rename_launchpad(db, "A", "Z"));
  EXPECT_EQ(ordered(), (Names{"B", "C", "Z"}));
  EXPECT_TRUE(ok(db.load_launchpad_order()).empty());
}

// The trigger aborts any insert of "Z" into launchpad_order, so the rename fails partway. Both
// tables keep their old contents, which shows the rename's steps run as one transaction. The error
// is "Failed to rename launchpad: " followed by SQLite's message.
TEST_F(Launchpads, ARenameThatFailsHalfwayChangesNothing) {
  for (const char* name : {"A", "B"}) ASSERT_TRUE(db.create_launchpad(name, "2x2"));
  EXPECT_TRUE(db.save_launchpad_order({"B", "A"}));
  testing::raw_exec(db.handle(),
                    "CREATE TRIGGER refuse BEFORE INSERT ON launchpad_order WHEN NEW.name = 'Z' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto st = MultiviewerConfig::rename_launchpad(db, "A", "Z");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to rename launchpad: refused");
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name FROM launchpads"), (Rows{{"A"}, {"B"}}));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"B", "A"}));
}

// Sources are stored as compact JSON with no spaces: empty quadrants as null, quotes, backslashes
// and the newline escaped, and é kept as raw UTF-8. Saving P again updates the row in place, so
// the list stays P, Q.
TEST_F(Launchpads, SaveStoresCompactSourcesAndKeepsTheTablePlace) {
  ASSERT_TRUE(db.save_launchpad("P", "2x2", {std::nullopt, "CAM \"1\" \\ é\n", std::nullopt}));
  ASSERT_TRUE(db.save_launchpad("Q", "1x1", {}));
  EXPECT_EQ(raw_rows(db.handle(), "SELECT name, layout, quadrant_sources FROM launchpads"),
            (Rows{{"P", "2x2", "[null,\"CAM \\\"1\\\" \\\\ é\\n\",null]"}, {"Q", "1x1", "[]"}}));
  ASSERT_TRUE(db.save_launchpad("P", "3x3", {"X"}));
  EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"P", "Q"}));
  EXPECT_EQ(db.get_launchpad("P"), (MultiviewerLaunchpad{"P", "3x3", {"X"}}));
  ASSERT_TRUE(db.save_launchpad("", "1x1", {})) << "the name is neither trimmed nor checked";
  EXPECT_TRUE(db.get_launchpad(""));
}

TEST_F(Launchpads, SourceNamesWithQuotesAndBackslashesSurviveARoundTrip) {
  const std::vector<std::optional<std::string>> sources{"a\"b", "c\\d", std::nullopt, "\x01\x1f"};
  ASSERT_TRUE(db.save_launchpad("P", "2x2", sources));
  EXPECT_EQ(db.get_launchpad("P")->quadrant_sources, sources);
  EXPECT_EQ(raw_rows(db.handle(), "SELECT quadrant_sources FROM launchpads"),
            (Rows{{"[\"a\\\"b\",\"c\\\\d\",null,\"\\u0001\\u001f\"]"}}));
}

// Sources that are not JSON, or not a list of strings and nulls, read as an empty list. A row
// whose layout is a blob is skipped entirely by both the list read and get.
TEST_F(Launchpads, UndecodableSourcesReadAsAnEmptyListAndUnreadableRowsAreSkipped) {
  testing::raw_exec(db.handle(),
                    "INSERT INTO launchpads VALUES ('bad json', '2x2', 'not json'), ('blob', X'00', '[]'),"
                    " ('numbers', '2x2', '[1]'), ('ok', '1x1', '[\"S\"]')");
  EXPECT_EQ(ok(db.load_launchpads()),
            (std::vector<MultiviewerLaunchpad>{{"bad json", "2x2", {}}, {"numbers", "2x2", {}}, {"ok", "1x1", {"S"}}}));
  EXPECT_EQ(db.get_launchpad("blob"), std::nullopt);
  EXPECT_EQ(db.get_launchpad("bad json"), (MultiviewerLaunchpad{"bad json", "2x2", {}}));
}

// load_launchpad_rows reports skipped rows by name beside the readable ones. A blob in the layout
// or sources column marks a row unreadable, while the row whose name is a blob appears in neither
// list.
TEST_F(Launchpads, TheRowReadNamesTheStoredRowsThatDoNotReadBesideTheLaunchpads) {
  testing::raw_exec(db.handle(),
                    "INSERT INTO launchpads VALUES ('blob layout', X'00', '[]'), ('ok', '1x1', '[\"S\"]'),"
                    " ('blob sources', '2x2', X'5B5D'), (X'FF', '2x2', '[]')");
  const Database::LaunchpadRows rows = ok(db.load_launchpad_rows());
  EXPECT_EQ(rows.launchpads, (std::vector<MultiviewerLaunchpad>{{"ok", "1x1", {"S"}}}));
  EXPECT_EQ(rows.unreadable, (Names{"blob layout", "blob sources"}))
      << "a row whose name is no text names no launchpad the program can name";
}

TEST_F(Launchpads, DeleteRemovesTheRowAndItsOrderEntries) {
  for (const char* name : {"A", "B"}) ASSERT_TRUE(db.create_launchpad(name, "2x2"));
  EXPECT_TRUE(db.save_launchpad_order({"A", "B", "A"}));
  EXPECT_TRUE(db.delete_launchpad("A"));
  EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"B"}));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"B"}));
}

TEST_F(Launchpads, DeletingALaunchpadWhoseRowIsGoneStillRemovesItFromTheOrder) {
  ASSERT_TRUE(db.create_launchpad("B", "2x2"));
  EXPECT_TRUE(db.save_launchpad_order({"ghost", "B", "ghost"}));
  EXPECT_TRUE(db.delete_launchpad("ghost"));
  EXPECT_EQ(ok(db.load_launchpad_order()), (Names{"B"}));
  EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"B"}));
}

// A JSON array padded with blanks to `size` bytes: valid, and quick to parse were it parsed.
std::string padded_array(const std::string& first, std::size_t size) {
  // Pads to size - 1 and then closes the array, so the result is exactly size bytes. For example,
  // first = "\"Cam\"" gives 6 bytes, padded to 9, then "]" makes 10. size - 1 must be at least the
  // opening part's length.
  std::string text = "[" + first;
  text.resize(size - 1, ' ');
  return text + "]";
}

// Rows are inserted through a prepared statement so the padded text is stored as is. Exactly
// kParsedTextMaxBytes still reads, and one byte more makes the row unreadable, so the cap is
// inclusive.
TEST_F(Launchpads, SourcesAboveTheParsedTextCapAreAnUnreadableRow) {
  for (auto [name, size] : {std::pair<const char*, std::size_t>{"AtCap", kParsedTextMaxBytes},
                            std::pair<const char*, std::size_t>{"OverCap", kParsedTextMaxBytes + 1}}) {
    auto insert = db.prepare("INSERT INTO launchpads (name, layout, quadrant_sources) VALUES (?1, '2x2', ?2)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, name).bind(2, padded_array("\"Cam\"", size)).run());
  }
  EXPECT_EQ(names_of(ok(db.load_launchpads())), (Names{"AtCap"}));
  ASSERT_TRUE(db.get_launchpad("AtCap"));
  EXPECT_EQ(db.get_launchpad("AtCap")->quadrant_sources, (std::vector<std::optional<std::string>>{"Cam"}));
  EXPECT_FALSE(db.get_launchpad("OverCap"));
  // The over-cap row is skipped on read but neither truncated nor deleted.
  EXPECT_EQ(raw_rows(db.handle(), "SELECT length(quadrant_sources) FROM launchpads WHERE name = 'OverCap'"),
            (Rows{{std::to_string(kParsedTextMaxBytes + 1)}}))
      << "the row stays stored as it is";
}

// Dropping the table turns the list read into an error prefixed "Failed to read launchpads" rather
// than an empty list.
TEST_F(Launchpads, ABrokenSchemaIsAnErrorOnTheListRead) {
  testing::raw_exec(db.handle(), "DROP TABLE launchpads");
  auto read = db.load_launchpads();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::StartsWith("Failed to read launchpads"));
}

// The error carries SQLite's malformed-image message, so a damaged table is never taken for one
// with no launchpads.
TEST_F(Launchpads, ADamagedTableIsAnErrorInsteadOfReadingAsEmpty) {
  ASSERT_TRUE(db.create_launchpad("A", "2x2"));
  testing::damage_table(db, "launchpads");
  auto read = db.load_launchpads();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::StartsWith("Failed to read launchpads: database disk image is malformed"));
}

// The object form is accepted in any key order, with unknown members and surrounding whitespace
// ignored. The array form must hold exactly name, layout and sources, in that order.
TEST(LaunchpadFile, ReadsTheObjectAndArrayFormsAndNamesTheFaultyKey) {
  const MultiviewerLaunchpad expected{"Pad", "2x2", {"A", std::nullopt}};
  for (const char* text : {
           R"({"name":"Pad","layout":"2x2","quadrant_sources":["A",null]})",
           R"(  {"quadrant_sources":["A",null],"extra":{"x":[1]},"layout":"2x2","name":"Pad"} )"
           "\n",
           R"(["Pad","2x2",["A",null]])",
       }) {
    auto pad = decode_launchpad_file(text);
    ASSERT_TRUE(pad) << text << ": " << pad.error();
    EXPECT_EQ(*pad, expected);
  }
  // Each error must contain its fragment: a missing or repeated key names "layout". The last case
  // has an empty fragment, so any error message passes.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"name":"Pad","quadrant_sources":[]})", "layout"},
      {R"({"name":"Pad","layout":"a","layout":"b","quadrant_sources":[]})", "layout"},
      {R"({"name":1,"layout":"a","quadrant_sources":[]})", "invalid type"},
      {R"({"name":"P","layout":"a","quadrant_sources":[1]})", "invalid type"},
      {R"(["Pad","2x2"])", "invalid length"},
      {R"(["Pad","2x2",[],"x"])", "invalid length"},
      {R"({"name":"P","layout":"a","quadrant_sources":[]} x)", "trailing characters"},
      {R"("Pad")", "invalid type"},
      {"not json", ""},
  };
  for (const auto& [text, fragment] : refused) {
    auto pad = decode_launchpad_file(text);
    ASSERT_FALSE(pad) << text;
    EXPECT_NE(pad.error().find(fragment), std::string::npos) << text << ": " << pad.error();
  }
  // The decoder does not check the name, so an empty name decodes successfully.
  auto empty_name = decode_launchpad_file(R"({"name":"","layout":"1x1","quadrant_sources":[]})");
  ASSERT_TRUE(empty_name);
  EXPECT_EQ(empty_name->name, "");
}

// Export uses two-space indentation, the key order name, layout, quadrant_sources, no trailing
// newline, and "[]" for an empty source list.
TEST(LaunchpadFile, ExportIsPrettyWithTheKeysInOrder) {
  EXPECT_EQ(encode_launchpad_file({"Pad", "2x2", {"A", std::nullopt}}),
            "{\n  \"name\": \"Pad\",\n  \"layout\": \"2x2\",\n  \"quadrant_sources\": [\n    \"A\",\n    null\n  ]\n}");
  EXPECT_EQ(encode_launchpad_file({"E", "1x1", {}}),
            "{\n  \"name\": \"E\",\n  \"layout\": \"1x1\",\n  \"quadrant_sources\": []\n}");
}

}  // namespace
}  // namespace ovrex::config
