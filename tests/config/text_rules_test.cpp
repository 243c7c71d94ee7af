/*
 * Tests the text rules used to read settings and older files. Names are trimmed of Unicode white
 * space. Boolean and decimal settings accept only exact forms and otherwise fall back to a
 * default. Legacy file names are matched by their extension, and only readable UTF-8 files are
 * taken. Each test walks a table and streams the input as the failure label.
 */
#include <gtest/gtest.h>

#include "config/legacy_files.h"
#include "config/settings_codec.h"
#include "common/utf8.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

TEST(NameTrimming, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Studio A \t\n", "Studio A"},
      {"\u00a0\u3000Name\u2003\u2029", "Name"},
      {"inner  blanks stay", "inner  blanks stay"},
      {"   ", ""},
      {"", ""},
      {"\u200bzero width is not white space\u200b", "\u200bzero width is not white space\u200b"},
      {"é ", "é"},
      {" \xff ", "\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

TEST(BooleanSetting, OnlyTrueAndOneReadTrue) {
  // Only the exact texts "true" and "1" are true. Each case passes the opposite of its expected
  // result as the default, so a pass shows the text itself decided the result.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"true", true}, {"1", true}, {"TRUE", false}, {"True", false}, {"yes", false},
      {"0", false},   {"", false}, {" true", false},
  };
  for (const auto& [stored, expected] : cases) {
    // Every stored value in the table is set, so dereferencing it for the label is valid.
    EXPECT_EQ(read_bool_setting(stored, !expected), expected) << *stored;
  }
  EXPECT_TRUE(read_bool_setting(std::nullopt, true));
  EXPECT_FALSE(read_bool_setting(std::nullopt, false));
  EXPECT_STREQ(bool_setting_text(true), "true");
  EXPECT_STREQ(bool_setting_text(false), "false");
}

TEST(DecimalSetting, PlusAndDigitsThatFitTheFieldElseTheDefault) {
  const std::pair<const char*, std::uint64_t> u64_cases[] = {
      {"12", 12}, {"+12", 12}, {"007", 7}, {"0", 0}, {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 99}, {"-2", 99}, {"", 99}, {"+", 99}, {" 5", 99}, {"5 ", 99},
      {"1.5", 99}, {"word", 99}, {"++1", 99}, {"1e3", 99},
  };
  for (const auto& [stored, expected] : u64_cases) {
    EXPECT_EQ(parse_decimal<std::uint64_t>(stored).value_or(99), expected) << stored;
  }
  // Whether a number fits depends on the target type: 70000 exceeds the uint16 maximum of 65535.
  EXPECT_EQ(parse_decimal<std::uint16_t>("70000"), std::nullopt);
  EXPECT_EQ(parse_decimal<std::uint16_t>("65535"), 65535);
  const std::optional<std::string> too_big = "4294967296";
  // 4294967296 is one past the uint32 range, so the default 30 is returned, just as for a missing
  // value.
  EXPECT_EQ(read_decimal_setting<std::uint32_t>(too_big, 30), 30u);
  EXPECT_EQ(read_decimal_setting<std::uint32_t>(std::nullopt, 30), 30u);
}

TEST(LegacyFileNames, ExtensionIsTheTextAfterTheLastDotInAnyCase) {
  // A name that is only a dot plus a word, such as ".json", has no extension, while "..json" has
  // one. The match is on the whole text after the last dot, so "ovrexpads" does not match
  // "ovrexpad".
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"a.json", "json", true},          {"A.JSON", "json", true},   {"a.b.Json", "json", true},
      {".json", "json", false},          {"json", "json", false},    {"a.json.bak", "json", false},
      {"x.ovrexpad", "ovrexpad", true},  {"x.OVREXLAUNCHPAD", "ovrexlaunchpad", true},
      {"x.ovrexpads", "ovrexpad", false}, {"a.", "json", false},     {"..json", "json", true},
  };
  for (const auto& [name, ext, expected] : cases) {
    EXPECT_EQ(has_extension(std::filesystem::path("/dir") / name, ext), expected) << name;
  }
}

// settings_file_text returns text only for an existing file whose bytes are valid UTF-8. A
// directory, a missing path or invalid bytes give nullopt. list_entries returns nothing for a
// missing directory and counts the folder along with the two files.
TEST(LegacyFileReading, OnlyReadableUtf8FilesAreTaken) {
  test::TempDir tmp;
  test::write_text(tmp / "ok.txt", "héllo");
  test::write_text(tmp / "bad.txt", "\xff\xfe");
  std::filesystem::create_directories(tmp / "folder.json");
  EXPECT_EQ(settings_file_text(tmp / "ok.txt"), "héllo");
  EXPECT_EQ(settings_file_text(tmp / "bad.txt"), std::nullopt);
  EXPECT_EQ(settings_file_text(tmp / "folder.json"), std::nullopt);
  EXPECT_EQ(settings_file_text(tmp / "missing"), std::nullopt);
  EXPECT_EQ(list_entries(tmp / "missing").size(), 0u);
  EXPECT_EQ(list_entries(tmp.path()).size(), 3u);
}

}  // namespace
}  // namespace ovrex::config
