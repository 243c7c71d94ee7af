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
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

}  // namespace
}  // namespace ovrex
