/*
 * Tests the source record helpers: the ordering of discovered sources, building a record from the
 * runtime's possibly null or invalid texts, the record's JSON form, and quoting a text for logs.
 */
#include "ndi/ndi_source.h"

#include <gtest/gtest.h>

#include "common/json_writer.h"

namespace ovrex::ndi {
namespace {

// Joins name and url with @ so that a single vector comparison checks both the order and which of
// several equal names landed where.
std::vector<std::string> names(const std::vector<NdiSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.name + "@" + s.url);
  return out;
}

// Loopback, link-local and localhost entries come first. The rest are ordered by name bytes, so
// uppercase sorts before lowercase and multi-byte names sort last. The two remaining Cam entries
// keep their given order, which shows the sort is stable.
TEST(SourceOrder, LocalFirstThenNameBytesKeepingTheRuntimeOrderOfEqualOnes) {
  std::vector<NdiSource> sources = {
      {"b", "10.0.0.2:5961"},          {"A", "127.0.0.1:5960"},
      {"a", "10.0.0.3:5961"},          {"B", "10.0.0.4:5961"},
      {"Cam", "[fe80::1%en0]:5961"},   {"Cam", "10.0.0.9:1"},
      {"Cam", "10.0.0.8:1"},           {"Z", "localhost:5000"},
      {"Cam 2", "10.0.0.7:1"},         {"\xc3\xa9", "10.0.0.6:1"},
  };
  sort_sources(sources);
  EXPECT_EQ(names(sources), (std::vector<std::string>{
                                "A@127.0.0.1:5960", "Cam@[fe80::1%en0]:5961", "Z@localhost:5000",
                                "B@10.0.0.4:5961", "Cam@10.0.0.9:1", "Cam@10.0.0.8:1", "Cam 2@10.0.0.7:1",
                                "a@10.0.0.3:5961", "b@10.0.0.2:5961", "\xc3\xa9@10.0.0.6:1"}));
}

TEST(SourceRecord, MissingTextsAndInvalidBytesFromTheRuntime) {
  // A null name becomes Unknown and a null url becomes empty; an invalid byte in the name is
  // swapped for the replacement sequence.
  EXPECT_EQ(source_from_runtime(nullptr, nullptr), (NdiSource{"Unknown", ""}));
  EXPECT_EQ(source_from_runtime("Cam\xff", "1.2.3.4:5"), (NdiSource{"Cam\xEF\xBF\xBD", "1.2.3.4:5"}));
  EXPECT_EQ(utf8_lossy("a\xe2\x82z"), "a\xEF\xBF\xBDz") << "a cut sequence is one replacement";
  // Each byte of an encoded surrogate is replaced separately, giving three replacements, while a
  // cut but otherwise valid prefix gives just one.
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogates";
  EXPECT_EQ(utf8_lossy("\xf0\x9f\x8e\xa5 ok"), "\xf0\x9f\x8e\xa5 ok");
}

TEST(SourceRecord, JsonHasNameThenUrl) {
  json::Writer w;
  write_json(w, NdiSource{"HOST (Cam \"1\")", "127.0.0.1:5960"});
  EXPECT_EQ(w.text(), R"js({"name":"HOST (Cam \"1\")","url":"127.0.0.1:5960"})js");
}

TEST(SourceRecord, LogQuotingEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_for_log(""), "\"\"");
  EXPECT_EQ(quoted_for_log("url::127.0.0.1:5960"), "\"url::127.0.0.1:5960\"");
  EXPECT_EQ(quoted_for_log("a\"b\\c\n\t\x01\xc3\xa9"), "\"a\\\"b\\\\c\\n\\t\\u{1}\xc3\xa9\"");
}

}  // namespace
}  // namespace ovrex::ndi
