// What an output is made from: its sanitized name and rate.

#include <gtest/gtest.h>

#include "output/encoder.h"

namespace ovrex::output {
namespace {

TEST(MediaOutputSettings, SanitizedTrimsTheNameAndRaisesAZeroRate) {
  struct Case {
    MediaOutputSettings in;
    MediaOutputSettings out;
  };
  const Case cases[] = {
      {{"  Program  ", 30}, {"Program", 30}},
      {{"Program", 0}, {"Program", 1}},
      {{"   ", 25}, {"", 25}},
      {{"\t\u00a0Studio A\u3000\n", 50}, {"Studio A", 50}},  // Unicode white space at both ends
      {{"Inner  space kept", 60}, {"Inner  space kept", 60}},
      {{"", 0}, {"", 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.in.sanitized(), c.out) << c.in.name;
  }
}

}  // namespace
}  // namespace ovrex::output
