#include "config/secret_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

TEST(SecretKeyFile, IsWrittenPrivatelyReadBackAndRemoved) {
  test::TempDir tmp;
  const auto file = tmp / "orbiq-secret.key";
  EXPECT_EQ(read_secret_key(file), std::nullopt);
  ASSERT_TRUE(write_secret_key(file, "s3cret"));
  EXPECT_EQ(test::file_mode(file), 0600u);
  EXPECT_EQ(read_secret_key(file), "s3cret");
  ASSERT_TRUE(write_secret_key(file, "other"));
  EXPECT_EQ(read_secret_key(file), "other");
  ASSERT_TRUE(remove_secret_key(file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(remove_secret_key(file)) << "a missing file is no error";
}

TEST(SecretKeyFile, LooseModeIsTightenedEvenWhenTheSecretIsUnchanged) {
  test::TempDir tmp;
  const auto file = tmp / "orbiq-secret.key";
  test::write_text(file, "same");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_secret_key(file, "same"));
  EXPECT_EQ(test::file_mode(file), 0600u);
}

TEST(SecretKeyFile, AFolderInTheWayIsAnError) {
  test::TempDir tmp;
  std::filesystem::create_directories(tmp / "orbiq-secret.key");
  EXPECT_FALSE(write_secret_key(tmp / "orbiq-secret.key", "x"));
}

}  // namespace
}  // namespace ovrex::config
