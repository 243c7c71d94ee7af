/*
 * Checks where configuration paths resolve for different host setups, through a FakeHost whose
 * environment, account home and executable path each test edits before building ScopedHostSeams
 * from it. The fallbacks run from an XDG variable to HOME, then the account home, then the
 * executable's directory. Directory getters create their folder with mode 0700, while config_path
 * creates the base directory but not the file.
 */
#include "config/locations.h"

#include <gtest/gtest.h>

#include "config/multiviewer_config.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ovrex::config {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::TempDir;

// HOME and the account home point at different folders so each fallback shows in the result, and
// the executable directory exists beforehand.
class Locations : public ::testing::Test {
 protected:
  TempDir tmp;
  FakeHost fake;
  fs::path home() const { return tmp / "home"; }
  fs::path exe_dir() const { return tmp / "app/bin"; }
  void SetUp() override {
    fake.env["HOME"] = home().string();
    fake.account_home = (tmp / "account-home").string();
    fake.executable = exe_dir() / "quarn-ovrex";
    fs::create_directories(exe_dir());
  }
};

// Mode 0700 is set on the base and on each subfolder; legacy_config_path points next to the
// executable even though a home is set.
TEST_F(Locations, PerUserFilesLiveUnderTheXdgConfigDirectoryWithPrivateModes) {
  ScopedHostSeams seams(fake.seams());
  const auto base = home() / ".config/ovrex";
  EXPECT_EQ(MultiviewerConfig::config_path(), base / "quarn-ovrex-config.json");
  EXPECT_EQ(test::file_mode(base), 0700u);
  EXPECT_FALSE(fs::exists(base / "quarn-ovrex-config.json")) << "only the directory is created";
  EXPECT_EQ(MultiviewerConfig::layouts_dir(), base / "layouts");
  EXPECT_EQ(MultiviewerConfig::launchpads_dir(), base / "pads");
  EXPECT_EQ(MultiviewerConfig::logos_dir(), base / "logos");
  for (const char* sub : {"layouts", "pads", "logos"}) {
    EXPECT_TRUE(fs::is_directory(base / sub)) << sub;
    EXPECT_EQ(test::file_mode(base / sub), 0700u) << sub;
  }
  EXPECT_EQ(database_path(), base / "quarn-ovrex.db");
  EXPECT_EQ(MultiviewerConfig::legacy_config_path(), exe_dir() / "quarn-ovrex-config.json");
}

TEST_F(Locations, XdgVariablesMoveTheBaseAndDataDirectories) {
  fake.env["XDG_CONFIG_HOME"] = (tmp / "cfg").string();
  fake.env["XDG_DATA_HOME"] = (tmp / "data").string();
  ScopedHostSeams seams(fake.seams());
  EXPECT_EQ(base_dir(), tmp / "cfg/ovrex");
  EXPECT_EQ(data_dir(), tmp / "data/ovrex");
}

// A relative XDG_CONFIG_HOME and an empty XDG_DATA_HOME both count as unset, falling back to
// .config and .local/share under HOME.
TEST_F(Locations, RelativeXdgVariablesAreIgnored) {
  fake.env["XDG_CONFIG_HOME"] = "relative/cfg";
  fake.env["XDG_DATA_HOME"] = "";
  ScopedHostSeams seams(fake.seams());
  EXPECT_EQ(base_dir(), home() / ".config/ovrex");
  EXPECT_EQ(data_dir(), home() / ".local/share/ovrex");
}

// An empty HOME counts as unset, and the account home is used instead.
TEST_F(Locations, EmptyHomeFallsBackToTheAccountDatabase) {
  fake.env["HOME"] = "";
  ScopedHostSeams seams(fake.seams());
  EXPECT_EQ(base_dir(), tmp / "account-home/.config/ovrex");
}

// With neither HOME nor a non-empty account home, XDG_CONFIG_HOME is ignored and both getters give
// nullopt; paths then sit beside the executable, and layouts_dir still creates its folder there.
TEST_F(Locations, WithoutAnyHomeDirectoryFilesSitNextToTheExecutable) {
  fake.env.erase("HOME");
  fake.account_home = "";  // an empty account entry counts as none
  fake.env["XDG_CONFIG_HOME"] = (tmp / "cfg").string();
  ScopedHostSeams seams(fake.seams());
  EXPECT_EQ(base_dir(), std::nullopt);
  EXPECT_EQ(data_dir(), std::nullopt);
  EXPECT_EQ(MultiviewerConfig::config_path(), exe_dir() / "quarn-ovrex-config.json");
  EXPECT_EQ(std::distance(fs::directory_iterator(exe_dir()), {}), 0) << "config_path creates nothing";
  EXPECT_EQ(MultiviewerConfig::layouts_dir(), exe_dir() / "layouts");
  EXPECT_TRUE(fs::is_directory(exe_dir() / "layouts"));
  EXPECT_EQ(database_path(), exe_dir() / "quarn-ovrex.db");
}

// With no executable path either, the legacy file name comes back as a bare relative path.
TEST_F(Locations, UnknownExecutablePathResolvesAgainstTheWorkingDirectory) {
  fake.env.erase("HOME");
  fake.account_home.reset();
  fake.executable.reset();
  ScopedHostSeams seams(fake.seams());
  EXPECT_EQ(MultiviewerConfig::legacy_config_path(), fs::path("quarn-ovrex-config.json"));
}

// A creation failure is not reported through these getters: each still returns its usual path
// under the blocked base.
TEST_F(Locations, UncreatableDirectoriesStillYieldTheirPaths) {
  // A regular file where the base directory should be: nothing can be created below it.
  fs::create_directories(home() / ".config");
  test::write_text(home() / ".config/ovrex", "not a directory");
  ScopedHostSeams seams(fake.seams());
  const auto base = home() / ".config/ovrex";
  EXPECT_EQ(MultiviewerConfig::config_path(), base / "quarn-ovrex-config.json");
  EXPECT_EQ(MultiviewerConfig::layouts_dir(), base / "layouts");
  EXPECT_EQ(MultiviewerConfig::launchpads_dir(), base / "pads");
  EXPECT_EQ(MultiviewerConfig::logos_dir(), base / "logos");
  EXPECT_EQ(database_path(), base / "quarn-ovrex.db");
}

}  // namespace
}  // namespace ovrex::config
