/*
 * Tests the file helpers in a temporary directory: creating nested directories with a mode,
 * replacing a file's contents by an atomic write, and reading a whole regular file up to a byte
 * cap. read_file's result separates failure from absence. A missing file succeeds with no value,
 * while an oversize or special file fails with an error naming it.
 */
#include "common/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace ovrex {
namespace {

using test::TempDir;

TEST(MakeDirs, CreatesMissingParentsWithTheGivenMode) {
  TempDir tmp;
  auto dir = tmp / "a/b/c";
  ASSERT_TRUE(make_dirs(dir, 0700));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // The mode applies to the created parents too, not only the last directory.
  EXPECT_EQ(test::file_mode(dir), 0700u);
  EXPECT_EQ(test::file_mode(tmp / "a"), 0700u);
  EXPECT_TRUE(make_dirs(dir, 0700)) << "an existing directory is no error";
}

TEST(MakeDirs, FailsWhenAFileStandsInTheWay) {
  TempDir tmp;
  test::write_text(tmp / "blocker", "x");
  auto st = make_dirs(tmp / "blocker/sub", 0700);
  EXPECT_FALSE(st);
  EXPECT_NE(st.error().find("blocker"), std::string::npos);
}

TEST(WriteFileAtomic, ReplacesContentsAndSetsTheMode) {
  TempDir tmp;
  auto file = tmp / "secret.key";
  test::write_text(file, "old");
  ASSERT_TRUE(write_file_atomic(file, "new contents", 0600));
  EXPECT_EQ(test::read_text(file), "new contents");
  EXPECT_EQ(test::file_mode(file), 0600u);
  // The directory holding exactly one entry shows the write left no other file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1)
      << "no temporary file is left behind";
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileUntouched) {
  TempDir tmp;
  auto dir_in_the_way = tmp / "target";
  std::filesystem::create_directories(dir_in_the_way / "inside");
  // The target is a non-empty directory, so the write fails and must leave it and its contents in
  // place.
  auto st = write_file_atomic(dir_in_the_way, "data", 0600);
  EXPECT_FALSE(st);
  EXPECT_TRUE(std::filesystem::is_directory(dir_in_the_way / "inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

TEST(ReadFile, ReadsAWholeRegularFile) {
  TempDir tmp;
  test::write_text(tmp / "a.json", "{\"x\": 1}");
  auto r = read_file(tmp / "a.json", kSettingsFileMaxBytes);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, "{\"x\": 1}");
}

TEST(ReadFile, AMissingFileIsNoErrorAndHasNoValue) {
  TempDir tmp;
  auto r = read_file(tmp / "none.json", kSettingsFileMaxBytes);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->has_value());
}

TEST(ReadFile, AFileAtItsCapIsReadAndOneByteMoreIsRefused) {
  TempDir tmp;
  test::write_text(tmp / "k", std::string(16, 'k'));
  auto at_cap = read_file(tmp / "k", 16);
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->value().size(), 16u);
  auto over = read_file(tmp / "k", 15);
  ASSERT_FALSE(over);
  // With a cap of 15, the 16-byte file is one byte too large and is refused with this exact
  // message.
  EXPECT_EQ(over.error(), "Failed to read " + (tmp / "k").string() + ": larger than 15 bytes");
}

TEST(ReadFile, SpecialFilesAreRefusedAtOnce) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(tmp / "dir");
  // A fifo with no writer would block a plain open for reading, a directory has no contents, and
  // /dev/zero reached by a symlink never ends. Each must fail with its name in the error.
  std::filesystem::create_symlink("/dev/zero", tmp / "zero");
  for (const char* name : {"fifo", "dir", "zero"}) {
    auto r = read_file(tmp / name, kSettingsFileMaxBytes);
    ASSERT_FALSE(r) << name;
    EXPECT_NE(r.error().find(name), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace ovrex
