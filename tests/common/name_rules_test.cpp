// The rule for names that are stored: no NUL, no other control character.

#include <gtest/gtest.h>

#include "common/name_rules.h"

namespace ovrex {
namespace {

TEST(NameRules, NulAndOtherControlCharactersAreFaultsAnythingElseIsNot) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    NameFault fault;
  } cases[] = {
      {"Studio A", NameFault::None},
      {"", NameFault::None},
      {"Caf\xC3\xA9 \xF0\x9F\x8E\xA5", NameFault::None},  // é and an emoji
      {"\xC2\xA0non-breaking", NameFault::None},           // U+00A0 follows the C1 block
      {"a\0b"s, NameFault::NulCharacter},
      {"tab\there", NameFault::ControlCharacter},
      {"line\nfeed", NameFault::ControlCharacter},
      {"del\x7F", NameFault::ControlCharacter},
      {"c1 \xC2\x85", NameFault::ControlCharacter},  // U+0085, next line
      {"\x1B[31mred", NameFault::ControlCharacter},
      {"first\ttab then\0nul"s, NameFault::NulCharacter},  // a NUL is named whatever comes first
  };
  for (const auto& c : cases) EXPECT_EQ(name_fault(c.name), c.fault) << c.name;
}

TEST(NameRules, TheMessageNamesWhatWasRefused) {
  using namespace std::string_literals;
  EXPECT_EQ(name_fault_message("Out", "Route name"), std::nullopt);
  EXPECT_EQ(name_fault_message("A\0B"s, "Route name"), "Route name contains null byte");
  EXPECT_EQ(name_fault_message("A\rB", "Layout name"), "Layout name contains a control character");
}

}  // namespace
}  // namespace ovrex
