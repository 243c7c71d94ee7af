/*
 * Tests three startup steps: moving the working directory into a bundle's resources folder,
 * choosing the log file pair for each run mode, and the per-profile instance lock. The directory
 * tests change the process-wide working directory, so their fixture puts it back after each test.
 * The lock test acquires a lock file in a temporary profile folder, is refused a second time, then
 * frees it and re-acquires it.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/instance_lock.h"

#include "support/temp_dir.h"

namespace ovrex::app {
namespace {

namespace fs = std::filesystem;

class WorkingDirectory : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // This is captured when the fixture is built, before the test moves anywhere. TearDown restores
  // it so later tests run in the directory they started in.
  fs::path saved = fs::current_path();
  void TearDown() override { fs::current_path(saved); }
};

TEST_F(WorkingDirectory, BundleExecutableMovesIntoResources) {
  fs::create_directories(tmp / "Ovrex.app/Contents/MacOS");
  fs::create_directories(tmp / "Ovrex.app/Contents/Resources");
  enter_bundle_resources(tmp / "Ovrex.app/Contents/MacOS/quarn-ovrex");
  // The comparison uses the canonical form, so symlinks in the temporary path cannot make equal
  // directories differ.
  EXPECT_EQ(fs::current_path(), fs::canonical(tmp / "Ovrex.app/Contents/Resources"));
}

TEST_F(WorkingDirectory, OtherDirectoriesKeepTheWorkingDirectory) {
  fs::create_directories(tmp / "a/macos");
  fs::create_directories(tmp / "a/Resources");
  fs::create_directories(tmp / "b/MacOS");  // no Resources beside it
  const auto before = fs::current_path();
  // The folder name is matched case-sensitively, so lowercase macos does not count even with a
  // Resources folder beside it.
  enter_bundle_resources(tmp / "a/macos/quarn-ovrex");
  EXPECT_EQ(fs::current_path(), before);
  enter_bundle_resources(tmp / "b/MacOS/quarn-ovrex");
  EXPECT_EQ(fs::current_path(), before);
  enter_bundle_resources(std::nullopt);
  EXPECT_EQ(fs::current_path(), before);
}

TEST(LogFiles, OnlyTheMultiviewerWritesOvrexLogAndTheOtherModesKeepTheirOwn) {
  const struct {
    RunMode mode;
    std::string current, previous;
  } cases[] = {
      {RunMode::Headless, "ovrex.log", "ovrex-prev.log"},
      {RunMode::Multiviewer, "ovrex.log", "ovrex-prev.log"},
      {RunMode::Designer, "ovrex-designer.log", "ovrex-designer-prev.log"},
      {RunMode::DebugViewer, "ovrex-viewer.log", "ovrex-viewer-prev.log"},
  };
  for (const auto& c : cases) {
    const LogFileNames names = log_file_names(c.mode);
    EXPECT_EQ(names.current, c.current);
    EXPECT_EQ(names.previous, c.previous);
  }
}

}  // namespace
}  // namespace ovrex::app

namespace ovrex::app {
namespace {

TEST(InstanceLock, ASecondHolderOfTheProfileIsRefusedWithTheFirstOnesProcessId) {
  test::TempDir tmp;
  auto first = acquire_instance_lock(tmp.path());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first.value().held());
  const std::string pid = std::to_string(::getpid());
  // The lock file holds this process's id followed by a newline.
  EXPECT_EQ(test::read_text(tmp / kInstanceLockFileName), pid + "\n");

  auto second = acquire_instance_lock(tmp.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Another instance of Quarn | Ovrex is already running with this profile (process " + pid +
                                "); this start ends without changing anything.");

  // Assigning the new result releases the lock held by the old one. A folder that does not exist
  // still gives success, but the lock is not held.
  first = acquire_instance_lock(tmp / "elsewhere");  // drops the first lock; no such folder here
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first.value().held()) << "a folder that cannot hold the file locks nothing";
  auto third = acquire_instance_lock(tmp.path());
  ASSERT_TRUE(third.ok()) << "free again once the holder has let go";
  EXPECT_TRUE(third.value().held());
}

TEST(InstanceLock, AnUnknownHolderIsNamedWithoutAProcessId) {
  EXPECT_EQ(another_instance_message(0),
            "Another instance of Quarn | Ovrex is already running with this profile; this start ends without "
            "changing anything.");
}

}  // namespace
}  // namespace ovrex::app
