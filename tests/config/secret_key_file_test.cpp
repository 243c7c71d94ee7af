/*
 * Tests the secret key file helpers: a missing file reads as nullopt, writes leave mode 0600, and
 * removal accepts a missing file. Special files are refused for reading and writing without being
 * changed, and ScopedSecretKeyReader swaps the reader for a scope.
 */
#include "config/secret_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/fs.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

// Turns a read error into a test failure plus nullopt, so nullopt alone does not tell a missing
// file from a failed read.
std::optional<std::string> read_ok(const std::filesystem::path& file) {
  auto r = read_secret_key(file);
  if (!r) ADD_FAILURE() << r.error();
  return r ? *r : std::nullopt;
}

TEST(SecretKeyFile, IsWrittenPrivatelyReadBackAndRemoved) {
  test::TempDir tmp;
  const auto file = tmp / "orbiq-secret.key";
  EXPECT_EQ(read_ok(file), std::nullopt);
  ASSERT_TRUE(write_secret_key(file, "s3cret"));
  EXPECT_EQ(test::file_mode(file), 0600u);
  EXPECT_EQ(read_ok(file), "s3cret");
  ASSERT_TRUE(write_secret_key(file, "other"));
  EXPECT_EQ(read_ok(file), "other");
  ASSERT_TRUE(remove_secret_key(file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(remove_secret_key(file)) << "a missing file is no error";
}

// Rewriting the same secret still tightens a 0644 file to 0600, so the write is not skipped when
// contents match.
TEST(SecretKeyFile, LooseModeIsTightenedEvenWhenTheSecretIsUnchanged) {
  test::TempDir tmp;
  const auto file = tmp / "orbiq-secret.key";
  test::write_text(file, "same");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_secret_key(file, "same"));
  EXPECT_EQ(test::file_mode(file), 0600u);
}

TEST(SecretKeyFile, AFileThatCannotBeReadIsAnErrorAndIsNeverReplaced) {
  for (auto kind : test::all_special_files()) {
    test::TempDir tmp;
    const auto file = tmp / "orbiq-secret.key";
    test::make_special_file(file, kind, kKeyFileMaxBytes);
    auto read = read_secret_key(file);
    EXPECT_FALSE(read) << test::special_file_name(kind);
    EXPECT_FALSE(write_secret_key(file, "x")) << test::special_file_name(kind);
    EXPECT_TRUE(test::special_file_intact(file, kind, kKeyFileMaxBytes)) << test::special_file_name(kind);
  }
}

// The cap is inclusive: exactly kKeyFileMaxBytes bytes still reads.
TEST(SecretKeyFile, AKeyAtTheSizeCapIsRead) {
  test::TempDir tmp;
  const auto file = tmp / "orbiq-secret.key";
  test::write_text(file, std::string(kKeyFileMaxBytes, 'k'));
  EXPECT_EQ(read_ok(file), std::string(kKeyFileMaxBytes, 'k'));
}

// While the failing reader is installed write_secret_key fails too, so writing goes through the
// reader first; after the scope the file still holds kept.
TEST(SecretKeyFile, TheReaderCanBeReplacedForAWhile) {
  test::TempDir tmp;
  const auto file = tmp / "orbiq-secret.key";
  test::write_text(file, "kept");
  {
    ScopedSecretKeyReader failing([](const std::filesystem::path&) -> Result<std::optional<std::string>> {
      return make_error("Failed to read: Input/output error");
    });
    EXPECT_FALSE(read_secret_key(file));
    EXPECT_FALSE(write_secret_key(file, "new"));
  }
  EXPECT_EQ(read_ok(file), "kept");
}

}  // namespace
}  // namespace ovrex::config
