// A fixture for tests of the DeckLink layer on the stand-in driver: the devices variable set per
// test, the stand-in's records forgotten, and every driver object released at the end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decklink_standin_control.h"

namespace ovrex::output::test {

namespace standin = decklink_standin::test;

class DecklinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Declares the stand-in's devices (none: no driver at all).
  void devices(std::optional<std::string> value);

  // Lines written to standard error (or standard output) while `body` runs.
  template <class F>
  std::vector<std::string> stderr_lines(F&& body) {
    ::testing::internal::CaptureStderr();
    body();
    return split(::testing::internal::GetCapturedStderr());
  }
  template <class F>
  std::vector<std::string> stdout_lines(F&& body) {
    ::testing::internal::CaptureStdout();
    body();
    return split(::testing::internal::GetCapturedStdout());
  }
  static std::vector<std::string> split(const std::string& text);
};

}  // namespace ovrex::output::test
