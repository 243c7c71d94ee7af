/*
 * Tests the built-in layout list: the copy compiled into the program must decode to eleven named
 * layouts with set box counts and exact geometry, and must equal the shipped asset file byte for
 * byte. Candidate file paths are derived from the executable's path, and loading walks them in
 * order, taking the first file that reads and decodes and falling back to the compiled copy when
 * none does. MultiviewerConfig::load_default_layouts is checked through fake host seams, which
 * supply the executable path, for the candidate it reads and for keeping its first result.
 */
#include "config/default_layouts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/fs.h"
#include "common/host.h"
#include "config/multiviewer_config.h"
#include "support/fake_host.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// The compiled list's names in order; also the expected result whenever no candidate file can be
// used.
const std::vector<std::string> kBuiltInNames{"1x1", "1x2", "2x2", "3x3", "4x4", "Side by Side",
                                              "Two Over One", "One Over Three", "Three by Large",
                                              "Six with Large", "4x8"};
// A valid one-layout list whose single box is in array form; every candidate case that reaches a
// good file must end with this layout.
const char* const kQuad = R"([{"name":"Quad","boxes":[[0,0,0.5,0.5,1]]}])";

// Keeps list order, so comparisons check the order of the layouts as well as their names.
std::vector<std::string> names_of(const std::vector<CustomLayout>& layouts) {
  std::vector<std::string> names;
  for (const auto& l : layouts) names.push_back(l.name);
  return names;
}

TEST(BuiltInLayouts, OwnCopyHoldsTheElevenLayoutsInOrder) {
  auto layouts = decode_layout_list(embedded_default_layouts_text());
  ASSERT_TRUE(layouts) << layouts.error();
  EXPECT_EQ(names_of(layouts.value()), kBuiltInNames);
  std::vector<std::size_t> counts;
  std::size_t total = 0;
  for (const auto& layout : layouts.value()) {
    counts.push_back(layout.boxes.size());
    total += layout.boxes.size();
    for (std::size_t k = 0; k < layout.boxes.size(); ++k) {
      ViewerBox expected = layout.boxes[k];
      const ViewerBox defaults;
      // Every box is an NdiSource box numbered in list order, all other fields at their defaults.
      EXPECT_EQ(expected.viewer_number, k + 1) << layout.name;
      // Only geometry and viewer number may differ between boxes, so they are reset to the
      // defaults; the equality below then fails on any other field left non-default.
      expected.x = defaults.x;
      expected.y = defaults.y;
      expected.width = defaults.width;
      expected.height = defaults.height;
      expected.viewer_number = defaults.viewer_number;
      EXPECT_EQ(expected, defaults) << layout.name << " box " << k + 1;
    }
  }
  // Box counts in list order; 1+2+4+9+16+2+3+4+4+6+32 gives the total of 83.
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 4, 9, 16, 2, 3, 4, 4, 6, 32}));
  EXPECT_EQ(total, 83u);
}

TEST(BuiltInLayouts, OwnCopyIsTheShippedFile) {
  // The embedded text must match the asset exactly, trailing newline included, so a change to the
  // asset also needs the embedded copy rebuilt.
  const std::string shipped = test::read_text(fs::path(OVREX_SOURCE_DIR) / "assets" / "default-layouts.json");
  EXPECT_EQ(embedded_default_layouts_text(), shipped);
  EXPECT_EQ(shipped.back(), '\n');
}

TEST(BuiltInLayouts, KeepTheIrregularGeometry) {
  const auto layouts = decode_layout_list(embedded_default_layouts_text()).value();
  // Layouts are indexed in kBuiltInNames order and boxes by their 1-based number: box(3, 9) is the
  // last box of "3x3", box(10, 32) the last of "4x8".
  auto box = [&](std::size_t layout, std::size_t number) { return layouts.at(layout).boxes.at(number - 1); };
  const struct {
    ViewerBox got;
    float x, y, w, h;
  } cases[] = {
      {box(0, 1), 0.0f, 0.0f, 1.0f, 1.0f},
      {box(1, 2), 0.5f, 0.25f, 0.5f, 0.5f},
      {box(3, 9), 0.66666667f, 0.66666667f, 0.33333334f, 0.33333334f},
      {box(4, 7), 0.5f, 0.25f, 0.25f, 0.25f},
      {box(6, 3), 0.25f, 0.5f, 0.5f, 0.5f},
      {box(7, 1), 0.17999999f, 0.0f, 0.66f, 0.66f},
      {box(8, 4), 0.33999997f, 0.15f, 0.66f, 0.66f},
      {box(9, 6), 0.33333334f, 0.33333334f, 0.667f, 0.667f},
      {box(10, 1), 0.0f, 0.15f, 0.125f, 0.125f},
      {box(10, 12), 0.375f, 0.35f, 0.125f, 0.125f},
      {box(10, 32), 0.875f, 0.75f, 0.125f, 0.125f},
  };
  // Exact float comparison: each expected value is what the JSON number becomes as a 32-bit float,
  // as with 0.17999999f.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.x, c.x);
    EXPECT_EQ(c.got.y, c.y);
    EXPECT_EQ(c.got.width, c.w);
    EXPECT_EQ(c.got.height, c.h);
  }
  // 0.66666667 reads as the 32-bit 0.6666667 and is written back that way.
  const std::string compact = encode_boxes_compact({box(3, 9)});
  // The first 30 characters are exactly the x and y pairs with their separators.
  EXPECT_EQ(compact.substr(0, 30), R"([{"x":0.6666667,"y":0.6666667,)");
}

TEST(BuiltInLayouts, CandidatesAreBundleResourcesThenBesideTheProgramThenWorkingDirectory) {
  // From "/opt/ovrex/MacOS/quarn-ovrex": Resources/assets under the parent of the program's
  // folder, then assets beside the program, then assets relative to the working directory.
  EXPECT_EQ(default_layout_candidates(fs::path("/opt/ovrex/MacOS/quarn-ovrex")),
            (std::vector<fs::path>{"/opt/ovrex/Resources/assets/default-layouts.json",
                                   "/opt/ovrex/MacOS/assets/default-layouts.json", "assets/default-layouts.json"}));
  // With no known executable only the working-directory candidate remains.
  EXPECT_EQ(default_layout_candidates(std::nullopt), (std::vector<fs::path>{"assets/default-layouts.json"}));
  // A bare name with no folder gives both program-relative candidates under the name itself.
  EXPECT_EQ(default_layout_candidates(fs::path("quarn-ovrex")),
            (std::vector<fs::path>{"quarn-ovrex/Resources/assets/default-layouts.json",
                                   "quarn-ovrex/assets/default-layouts.json", "assets/default-layouts.json"}));
}

TEST(BuiltInLayouts, FirstReadableDecodableCandidateWins) {
  TempDir dir;
  const fs::path good = dir / "good.json";
  write_text(good, kQuad);
  const fs::path empty = dir / "empty.json";
  // A valid empty array wins over later candidates and gives no layouts instead of the built-in
  // ones.
  write_text(empty, " [] \n");
  const fs::path broken = dir / "broken.json";
  write_text(broken, "[{\"name\":");
  const fs::path no_number = dir / "no_number.json";
  // The first layout is fine, but the second one's box lacks viewer_number, which rejects the
  // whole file.
  write_text(no_number, R"([{"name":"A","boxes":[]},{"name":"B","boxes":[{"x":0,"y":0,"width":1,"height":1}]}])");
  const fs::path not_utf8 = dir / "latin1.json";
  // The byte E9 on its own is not valid UTF-8.
  write_text(not_utf8, "[{\"name\":\"caf\xE9\",\"boxes\":[]}]");
  const fs::path folder = dir / "folder.json";
  fs::create_directory(folder);
  const fs::path missing = dir / "missing.json";

  const struct {
    const char* what;
    std::vector<fs::path> candidates;
    std::vector<std::string> names;
  } cases[] = {
      {"invalid JSON first", {broken, good}, {"Quad"}},
      {"a directory first", {folder, good}, {"Quad"}},
      {"missing first", {missing, good}, {"Quad"}},
      {"not UTF-8 first", {not_utf8, good}, {"Quad"}},
      {"a box without viewer_number", {no_number, good}, {"Quad"}},
      {"an empty array is used", {empty, good}, {}},
      {"the first good one only", {good, empty}, {"Quad"}},
      {"none usable", {missing, broken, folder}, kBuiltInNames},
      {"no candidates", {}, kBuiltInNames},
  };
  // Each case must skip its unusable candidates and yield the names of the first usable one, or
  // the built-in names if there is none.
  for (const auto& c : cases) EXPECT_EQ(names_of(load_layouts_from_candidates(c.candidates)), c.names) << c.what;
}

TEST(BuiltInLayouts, SpecialFilesInPlaceOfACandidateArePassedOver) {
  for (auto kind : ovrex::test::all_special_files()) {
    TempDir dir;
    const fs::path special = dir / "special.json";
    ovrex::test::make_special_file(special, kind, kSettingsFileMaxBytes);
    const fs::path good = dir / "good.json";
    write_text(good, kQuad);
    EXPECT_EQ(names_of(load_layouts_from_candidates({special, good})), std::vector<std::string>{"Quad"})
        << ovrex::test::special_file_name(kind);
    // Loading passes over the special file without altering it.
    EXPECT_TRUE(ovrex::test::special_file_intact(special, kind, kSettingsFileMaxBytes));
  }
}

TEST(BuiltInLayouts, LoadedOncePerProcessFromBesideTheProgram) {
  TempDir dir;
  fs::create_directories(dir / "bin" / "assets");
  write_text(dir / "bin" / "assets" / "default-layouts.json", kQuad);
  test::FakeHost fake;
  fake.executable = dir / "bin" / "quarn-ovrex";
  // The fake executable puts the beside-the-program candidate at dir/bin/assets.
  ScopedHostSeams seams(fake.seams());

  EXPECT_EQ(names_of(MultiviewerConfig::load_default_layouts()), (std::vector<std::string>{"Quad"}));
  // A later change of the file is not seen by this process.
  write_text(dir / "bin" / "assets" / "default-layouts.json", "[]");
  EXPECT_EQ(names_of(MultiviewerConfig::load_default_layouts()), (std::vector<std::string>{"Quad"}));
}

}  // namespace
}  // namespace ovrex::config
