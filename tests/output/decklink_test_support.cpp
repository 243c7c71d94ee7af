#include "decklink_test_support.h"

#include <stdlib.h>

namespace ovrex::output::test {

void DecklinkTest::SetUp() {
  ::unsetenv("OVREX_DECKLINK_DEVICES");
  standin::reset();
}

void DecklinkTest::TearDown() {
  EXPECT_EQ(standin::live_objects(), 0) << "driver objects left unreleased";
  ::unsetenv("OVREX_DECKLINK_DEVICES");
  standin::reset();
}

void DecklinkTest::devices(std::optional<std::string> value) {
  if (value) {
    ::setenv("OVREX_DECKLINK_DEVICES", value->c_str(), 1);
  } else {
    ::unsetenv("OVREX_DECKLINK_DEVICES");
  }
}

std::vector<std::string> DecklinkTest::split(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text ending in a newline gives no empty last line: "a\nb\n" yields two lines, while "a\n\nb"
  // keeps the empty middle one.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace ovrex::output::test
