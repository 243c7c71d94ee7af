/*
 * Tests the import of the login shell's environment. parse_env_block splits NUL-separated
 * "name=value" output into ordered entries. load_login_env runs the account's shell and copies the
 * entries it prints into this process, and login_shell chooses which shell that is. The host calls
 * are replaced through ScopedHostSeams over a FakeHost whose account_shell points at a script
 * written per test, so each test controls the output, exit status and arguments. Every variable
 * the scripts set is removed in TearDown.
 */
#include "config/shell_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ovrex::shell_env {
namespace {

using namespace std::string_literals;

// name labels a failing case, output is the raw bytes a shell would print, and expected is the
// entries in the order they must come back.
struct ParseCase {
  const char* name;
  std::string output;
  std::vector<EnvEntry> expected;
};

TEST(LoginEnvParsing, FollowsTheNulBlockRules) {
  // The s suffix builds std::string values that keep the embedded NULs; a plain char literal would
  // end at the first \0. For example "X=1\0\0Y=2"s is 8 bytes long.
  const ParseCase cases[] = {
      {"value keeps further equals signs", "A=b=c\0"s, {{"A", "b=c"}}},
      {"empty value", "B=\0"s, {{"B", ""}}},
      {"piece without equals is skipped", "C\0D=1\0"s, {{"D", "1"}}},
      {"empty pieces are skipped, unterminated tail counts", "X=1\0\0Y=2"s, {{"X", "1"}, {"Y", "2"}}},
      {"invalid UTF-8 value skipped, neighbours kept", "P=1\0Q=\xff\0R=3\0"s, {{"P", "1"}, {"R", "3"}}},
      {"invalid UTF-8 name skipped", "\xfe=1\0S=2\0"s, {{"S", "2"}}},
      {"empty name skipped", "=x\0T=4\0"s, {{"T", "4"}}},
      {"later duplicate kept in order", "U=1\0U=2\0"s, {{"U", "1"}, {"U", "2"}}},
      {"empty output", ""s, {}},
      {"multi-line value", "M=line1\nline2\0"s, {{"M", "line1\nline2"}}},
  };
  // The whole vector is compared, so entry order and repeated names both count.
  for (const auto& c : cases) EXPECT_EQ(parse_env_block(c.output), c.expected) << c.name;
}

class LoginEnvImport : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::FakeHost fake;

  // Writes a /bin/sh script to the same fake-shell path on each call and makes it executable
  // (0755), so the host can start it as the login shell.
  std::string write_shell(const std::string& body) {
    auto path = tmp / "fake-shell";
    test::write_text(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  // setenv changes the real process environment, which every later test shares, so each name a
  // script may set is unset here.
  void TearDown() override {
    for (const char* name : {"OVREX_T_A", "OVREX_T_B", "OVREX_T_C", "OVREX_T_ARGS"}) ::unsetenv(name);
  }
};

// The script echoes its first two arguments into OVREX_T_ARGS, so the expected "-lc env -0" shows
// the shell is started with "-lc" and "env -0". The \\0 in the C++ source becomes \0 in the
// script, and printf turns that into a NUL byte.
TEST_F(LoginEnvImport, SetsEveryExportedVariableAndPassesLoginArguments) {
  ::setenv("OVREX_T_A", "old", 1);
  fake.account_shell = write_shell(
      "printf 'OVREX_T_A=new=1\\0OVREX_T_B=\\0OVREX_T_ARGS=%s %s\\0' \"$1\" \"$2\"\n");
  ScopedHostSeams seams(fake.seams());
  load_login_env();
  // The existing "old" value is replaced, and the text after the first equals sign is kept whole.
  EXPECT_STREQ(std::getenv("OVREX_T_A"), "new=1");
  // An empty value sets the variable to the empty string; it does not unset it.
  EXPECT_STREQ(std::getenv("OVREX_T_B"), "");
  EXPECT_STREQ(std::getenv("OVREX_T_ARGS"), "-lc env -0");
}

TEST_F(LoginEnvImport, ShellThatExitsWithAnErrorChangesNothing) {
  ::setenv("OVREX_T_A", "kept", 1);
  // Both entries are printed before exit 1, so the unchanged variables show that the exit status
  // is checked before any entry is applied.
  fake.account_shell = write_shell("printf 'OVREX_T_A=changed\\0OVREX_T_C=1\\0'\nexit 1\n");
  ScopedHostSeams seams(fake.seams());
  load_login_env();
  EXPECT_STREQ(std::getenv("OVREX_T_A"), "kept");
  EXPECT_EQ(std::getenv("OVREX_T_C"), nullptr);
}

TEST_F(LoginEnvImport, ShellKilledBySignalChangesNothing) {
  // The script prints an entry and then kills its own process, so its output comes from a shell
  // that never exits normally.
  fake.account_shell = write_shell("printf 'OVREX_T_C=1\\0'\nkill -9 $$\n");
  ScopedHostSeams seams(fake.seams());
  load_login_env();
  EXPECT_EQ(std::getenv("OVREX_T_C"), nullptr);
}

TEST_F(LoginEnvImport, MissingShellChangesNothing) {
  // Nothing exists at this path, so the shell cannot be started.
  fake.account_shell = (tmp / "no-such-shell").string();
  ScopedHostSeams seams(fake.seams());
  load_login_env();
  EXPECT_EQ(std::getenv("OVREX_T_C"), nullptr);
}

TEST_F(LoginEnvImport, ShellGetsEmptyStandardInput) {
  // read fails only at end of input, so "eof" shows that the shell's standard input is empty
  // rather than the test's own input.
  fake.account_shell = write_shell("if read line; then printf 'OVREX_T_C=got-input\\0'; "
                                   "else printf 'OVREX_T_C=eof\\0'; fi\n");
  ScopedHostSeams seams(fake.seams());
  load_login_env();
  EXPECT_STREQ(std::getenv("OVREX_T_C"), "eof");
}

// A set account_shell is used as it stands; once it is reset, login_shell falls back to /bin/sh.
TEST(LoginShellChoice, UsesTheAccountShellElseBinSh) {
  test::FakeHost fake;
  fake.account_shell = "/usr/bin/zsh";
  {
    ScopedHostSeams seams(fake.seams());
    EXPECT_EQ(login_shell(), "/usr/bin/zsh");
  }
  fake.account_shell.reset();
  ScopedHostSeams seams(fake.seams());
  EXPECT_EQ(login_shell(), "/bin/sh");
}

}  // namespace
}  // namespace ovrex::shell_env
