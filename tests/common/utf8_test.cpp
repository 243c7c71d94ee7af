/*
 * Table tests for is_valid_utf8 and trim_unicode_whitespace, with each row labelled by a name or
 * its text so a failing case shows which one.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace ovrex {
namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
};

TEST(Utf8Validation, AcceptsWellFormedAndRefusesMalformedText) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "PATH=/usr/bin", true},
      {"two-byte", "caf\xC3\xA9", true},
      {"four-byte emoji", "\xF0\x9F\x8E\xA5", true},
      {"lone continuation", "\x80", false},
      {"truncated sequence", "\xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"latin-1 byte", "caf\xE9", false},
  };
  // c.name labels the failing row, because the byte strings themselves print poorly.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

}  // namespace
}  // namespace ovrex

namespace ovrex {
namespace {

// Only characters at the two ends are stripped, and both single-byte ASCII blanks and multi-byte
// Unicode spaces count. The function does not validate: a stray byte at either end stops the
// trimming and is returned as given.
TEST(TrimUnicodeWhitespace, RemovesUnicodeSpaceAtBothEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xC2\x85", "x"},                        // no-break space, next line
      {"\xE2\x80\x83x\xE2\x80\xA8\xE3\x80\x80", "x"},    // em space, line separator, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                // zero-width space is not white space
      {"\xA0x\xC2", "\xA0x\xC2"},                        // stray bytes are kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace ovrex
