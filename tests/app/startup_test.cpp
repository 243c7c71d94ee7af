#include "app/startup.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ovrex::app {
namespace {

namespace fs = std::filesystem;

class WorkingDirectory : public ::testing::Test {
 protected:
  test::TempDir tmp;
  fs::path saved = fs::current_path();
  void TearDown() override { fs::current_path(saved); }
};

TEST_F(WorkingDirectory, BundleExecutableMovesIntoResources) {
  fs::create_directories(tmp / "Ovrex.app/Contents/MacOS");
  fs::create_directories(tmp / "Ovrex.app/Contents/Resources");
  enter_bundle_resources(tmp / "Ovrex.app/Contents/MacOS/quarn-ovrex");
  EXPECT_EQ(fs::current_path(), fs::canonical(tmp / "Ovrex.app/Contents/Resources"));
}

TEST_F(WorkingDirectory, OtherDirectoriesKeepTheWorkingDirectory) {
  fs::create_directories(tmp / "a/macos");
  fs::create_directories(tmp / "a/Resources");
  fs::create_directories(tmp / "b/MacOS");  // no Resources beside it
  const auto before = fs::current_path();
  enter_bundle_resources(tmp / "a/macos/quarn-ovrex");
  EXPECT_EQ(fs::current_path(), before);
  enter_bundle_resources(tmp / "b/MacOS/quarn-ovrex");
  EXPECT_EQ(fs::current_path(), before);
  enter_bundle_resources(std::nullopt);
  EXPECT_EQ(fs::current_path(), before);
}

}  // namespace
}  // namespace ovrex::app
