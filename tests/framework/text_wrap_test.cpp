// Breaking labels into lines: only at spaces, numbers kept with their units, over-long words
// broken between characters.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/text_wrap.h"

namespace ovrex::framework {
namespace {

// One unit per character (UTF-8 continuation bytes add nothing).
float characters(std::string_view text) {
  float n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += 1;
  return n;
}

TEST(TextWrap, BreaksAtSpacesAndKeepsEveryNumberWithItsUnit) {
  const struct {
    std::string text;
    float width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Estimated on-wire (compressed): 18.75 Mbps (max)", 35,
       {"Estimated on-wire (compressed):", "18.75 Mbps (max)"}},
      {"Local decode throughput (uncompressed): 125.98 Mbps", 45,
       {"Local decode throughput (uncompressed):", "125.98 Mbps"}},
      {"Active - Frame #42 | 29.9 fps | 18.75 Mbps", 20, {"Active - Frame #42 |", "29.9 fps |", "18.75 Mbps"}},
      {"Green threshold -18.0 dB", 20, {"Green threshold", "-18.0 dB"}},
      {"Progress 50 % done", 12, {"Progress", "50 % done"}},
      {"Delay 5 \u00B5s", 6, {"Delay", "5 \u00B5s"}},
      {"1080p59.94 (59.94 fps)", 12, {"1080p59.94", "(59.94 fps)"}},
      {"value 18.75", 7, {"value", "18.75"}},
      {"Fits on one line", 40, {"Fits on one line"}},
      {"two  spaces kept", 40, {"two  spaces kept"}},
      {"  18.75 Mbps (RGBA/RGBX/BGRA decoded in-app)", 20, {"  18.75 Mbps", "(RGBA/RGBX/BGRA", "decoded in-app)"}},
      {"first\nsecond line", 8, {"first", "second", "line"}},
      {"", 10, {""}},
      {"Click a viewer on the canvas to edit its properties.", 24,
       {"Click a viewer on the", "canvas to edit its", "properties."}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, characters), c.lines) << c.text;
}

TEST(TextWrap, WhatNoLineCanHoldIsBrokenSoNothingIsCutOff) {
  const struct {
    std::string text;
    float width;
    std::vector<std::string> lines;
  } cases[] = {
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"see abcdefghij", 4, {"see", "abcd", "efgh", "ij"}},
      {"12345 Mbps", 6, {"12345", "Mbps"}} /* the unit goes below only when the pair fits no line */,
      {"\u00E9\u00E9\u00E9", 2, {"\u00E9\u00E9", "\u00E9"}} /* never inside a character */,
      {"abc", 0, {"a", "b", "c"}} /* at least one character per line */,
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, characters), c.lines) << c.text;
}

TEST(TextWrap, AtItsUnbrokenWidthATextBreaksOnlyAtItsLineFeeds) {
  // Pieces measured each rounded up, as the toolkit measures text: a whole line measured at once
  // is narrower than its pieces summed.
  const TextMeasure rounded = [](std::string_view text) { return std::ceil(characters(text) * 6.3f); };
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"Are you sure you want to clear \"Studio\"?\nThis will remove all assigned sources and cannot be undone.",
       {"Are you sure you want to clear \"Studio\"?", "This will remove all assigned sources and cannot be undone."}},
      {"  indented 18.75 Mbps line", {"  indented 18.75 Mbps line"}},
      {"one\n\nthree words here", {"one", "", "three words here"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    const float width = unbroken_width(c.text, rounded);
    EXPECT_EQ(wrap_text(c.text, width, rounded), c.lines) << c.text;
    if (c.text.size() > 3) {
      EXPECT_GT(wrap_text(c.text, width - 1, rounded).size(), c.lines.size()) << "the least such width: " << c.text;
    }
  }
  const std::string line = "This will remove all assigned sources and cannot be undone.";
  EXPECT_GT(unbroken_width(line, rounded), rounded(line)) << "wider than the line measured at once";
}

}  // namespace
}  // namespace ovrex::framework
