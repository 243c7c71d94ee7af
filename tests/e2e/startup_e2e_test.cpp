// Start-up of the real executable: command line, banners, log file and its rotation, and the
// lines that end a start on the terminal.

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace ovrex {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// Each run gets HOME, XDG_CONFIG_HOME and XDG_DATA_HOME inside its own temporary directory, so the
// logs land in tmp/data/ovrex/logs and nothing outside the test's directory is touched. The tests
// expect window modes here to end with status 1 for want of a display.
class ExecutableStartup : public ::testing::Test {
 protected:
  test::TempDir tmp;

  fs::path data_dir() const { return tmp / "data/ovrex"; }
  // ovrex.log is the log of the multiviewer mode; the debug viewer and designer modes use the
  // names passed in below.
  fs::path log_file(const std::string& name = "ovrex.log") const { return data_dir() / "logs" / name; }

  // Runs the executable to completion from the temporary directory and returns its status and
  // output.
  ProcessResult run(std::vector<std::string> args) {
    test::ProcessOptions options;
    options.args = std::move(args);
    options.env = test::base_env({{"HOME", (tmp / "home").string()},
                                  {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                  {"XDG_DATA_HOME", (tmp / "data").string()}});
    options.cwd = tmp.path();
    return test::run_process(QUARN_OVREX_EXE, options);
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ExecutableStartup, VersionPrintsNameAndVersionAndExitsZero) {
  // --version or -V wins wherever it stands, even after mode flags. Only the version line is
  // printed: no banner and no window start.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-V"}, {"--headless", "--version"}, {"-f", "-d", "-V"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exit_status, 0) << args[0];
    // The expected version text is fixed here, so this test must change together with the
    // program's version.
    EXPECT_TRUE(contains(r.out, "quarn-ovrex 1.0.88\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "===")) << "no banner after --version";
  }
}

TEST_F(ExecutableStartup, HelpListsEveryFlagWithItsTextAndTheAboutText) {
  auto r = run({"--help"});
  EXPECT_EQ(r.exit_status, 0);
  // Each flag's help text, the about text, and both long and short flag spellings must appear.
  for (const char* text : {"A high-performance NDI multiviewer",
                           "Use full resolution mode (default is proxy mode for lower bandwidth)",
                           "Launch debug single-viewer mode (default is multiviewer)",
                           "Launch layout designer mode",
                           "Run in headless mode (no GUI window, output only via NDI/DeckLink + web API)",
                           "--fullres", "-f", "--debug", "-d", "--designer", "--headless"}) {
    EXPECT_TRUE(contains(r.out, text)) << text << "\n" << r.out;
  }
}

TEST_F(ExecutableStartup, UnknownOptionExitsTwoWithItsMessageOnTheTerminalAndLeavesTheLogAlone) {
  // "named" is how the message refers to the bad argument. A value given to a boolean flag, such
  // as --debug=1 or --fullres=, is refused, and the message names the flag without its dashes.
  const struct {
    std::vector<std::string> args;
    const char* named;  // what the message names
  } cases[] = {
      {{"--bogus"}, "--bogus"},     {{"-D"}, "-D"},
      {{"stray"}, "stray"},         {{"--debug=1"}, "debug"},
      {{"--debug=true"}, "debug"},  {{"-f", "--headless=true"}, "headless"},
      {{"--fullres="}, "fullres"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = run(c.args);
    EXPECT_EQ(r.exit_status, 2);
    // A parse error must print nothing on standard output, which shows it was caught before the
    // banner and before logging began.
    EXPECT_EQ(r.out, "") << "no banner and no log on a parse error";
    EXPECT_TRUE(contains(r.err, "error")) << r.err;
    EXPECT_TRUE(contains(r.err, c.named)) << r.err;
    EXPECT_FALSE(fs::exists(log_file()));
  }
}

TEST_F(ExecutableStartup, HelpVersionAndCommandLineErrorsKeepTheLastRunsLogs) {
  // A plain run without a display exits 1 and leaves an ovrex.log holding its error; that log is
  // the baseline compared below.
  auto mode_run = run({});  // a window mode: it rotates and writes its error into the log
  ASSERT_EQ(mode_run.exit_status, 1);
  const std::string last = test::read_text(log_file());
  ASSERT_TRUE(contains(last, "Error: ")) << last;
  // The previous log is written by hand, so any rotation by a later run would overwrite this known
  // text.
  test::write_text(data_dir() / "logs/ovrex-prev.log", "the run before\n");
  // --version appears twice, so that the second run would also rotate the first one's log had the
  // first created any.
  for (auto args : std::vector<std::vector<std::string>>{{"--version"}, {"--version"}, {"--help"}, {"--bogus"}}) {
    auto r = run(args);
    EXPECT_FALSE(contains(r.out, "Logging to: ")) << r.out;
  }
  // Neither the current nor the previous log may change: help, version and parse errors never
  // rotate or write logs.
  EXPECT_EQ(test::read_text(log_file()), last);
  EXPECT_EQ(test::read_text(data_dir() / "logs/ovrex-prev.log"), "the run before\n");
}

// "lines" are the stdout lines expected after the "Logging to:" line, in order.
struct ModeCase {
  std::vector<std::string> args;
  std::vector<std::string> lines;
  std::string log;  // the mode's log file
};

// The headless mode runs until stopped; its banner and precedence are checked with the mode.
TEST_F(ExecutableStartup, FlagPrecedenceSelectsTheModeAndItsBanner) {
  const std::string proxy = "Mode: Proxy (low bandwidth) - use --fullres for full quality";
  const std::string full = "Mode: Full resolution (high bandwidth)";
  const std::string viewer = "=== Quarn | Ovrex - NDI Viewer ===";
  const std::string designer = "=== Quarn | Ovrex - Layout Designer ===";
  // --designer wins over --debug and --fullres and prints only its own banner. --debug picks the
  // viewer log, and -f changes only the mode line.
  const ModeCase cases[] = {
      {{}, {viewer, proxy, "Starting in Multiviewer Mode"}, "ovrex.log"},
      {{"-f"}, {viewer, full, "Starting in Multiviewer Mode"}, "ovrex.log"},
      {{"--debug"}, {viewer, proxy, "Starting in Debug Single Viewer Mode"}, "ovrex-viewer.log"},
      {{"-f", "-d"}, {viewer, full, "Starting in Debug Single Viewer Mode"}, "ovrex-viewer.log"},
      {{"--designer", "--debug"}, {designer}, "ovrex-designer.log"},
      {{"--fullres", "--designer"}, {designer}, "ovrex-designer.log"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    // Standard output must equal exactly this text, so any extra or reordered line fails the test.
    std::string expected = "Logging to: " + log_file(c.log).string() + "\n";
    for (const auto& line : c.lines) expected += line + "\n";
    EXPECT_EQ(r.out, expected);
    // Without a display a window mode ends with the window system's error in the log, and on
    // the terminal with a hint about the mode that needs no window.
    EXPECT_EQ(r.exit_status, 1);
    const auto log = test::read_text(log_file(c.log));
    EXPECT_TRUE(contains(log, "Error: ")) << log;
    EXPECT_TRUE(contains(log, "DISPLAY")) << log;
    EXPECT_TRUE(contains(r.err, "Error: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "DISPLAY")) << r.err;
    EXPECT_TRUE(contains(r.err, "No display is available: --headless runs without a window.\n")) << r.err;
  }
}

TEST_F(ExecutableStartup, EachRunOfAModeRotatesOnlyThatModesLogAndLogDirectoriesArePrivate) {
  // Each run of a mode (here window modes without a display) starts a fresh log of its own; run 3
  // of a mode keeps only run 2's log as the previous one. The other modes' logs stay as they are.
  const struct {
    std::vector<std::string> args;
    std::string log, previous;
  } modes[] = {
      {{}, "ovrex.log", "ovrex-prev.log"},
      {{"--debug"}, "ovrex-viewer.log", "ovrex-viewer-prev.log"},
      {{"--designer"}, "ovrex-designer.log", "ovrex-designer-prev.log"},
  };
  // First round: each mode creates its log, which is then overwritten with a marker.
  for (const auto& m : modes) {
    SCOPED_TRACE(m.log);
    run(m.args);
    test::write_text(log_file(m.log), "first run of " + m.log + "\n");
  }
  for (const auto& m : modes) {
    SCOPED_TRACE(m.log);
    // Second round: the mode's previous log must now hold the first marker, which shows that only
    // that mode's log rotated.
    run(m.args);
    ASSERT_EQ(test::read_text(log_file(m.previous)), "first run of " + m.log + "\n");
    test::write_text(log_file(m.log), "second run of " + m.log + "\n");
  }
  for (const auto& m : modes) {
    SCOPED_TRACE(m.log);
    // Third round: the fresh log holds no marker, the previous one holds the second marker, and
    // the first marker is gone.
    run(m.args);
    EXPECT_FALSE(contains(test::read_text(log_file(m.log)), "run of")) << "a fresh log for the new run";
    EXPECT_EQ(test::read_text(log_file(m.previous)), "second run of " + m.log + "\n") << "the oldest log is lost";
  }
  std::size_t files = 0;
  // Only regular files are counted: three modes, each with a log and a previous log, make 6.
  for (const auto& entry : fs::directory_iterator(data_dir() / "logs")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 6u) << "a log and a previous log for each mode, no other";
  // Both the data directory and the logs directory must be created with mode 0700, owner only.
  EXPECT_EQ(test::file_mode(data_dir()), 0700u);
  EXPECT_EQ(test::file_mode(data_dir() / "logs"), 0700u);
}

TEST_F(ExecutableStartup, WhenTheOldLogCannotBeRotatedTheNewRunAppendsToIt) {
  // A non-empty directory where ovrex-prev.log goes makes renaming ovrex.log onto it fail.
  fs::create_directories(data_dir() / "logs/ovrex-prev.log/blocker");  // the rename fails
  test::write_text(log_file(), "earlier run\n");
  auto r = run({});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(contains(r.out, "Logging to: " + log_file().string())) << r.out;
  const auto log = test::read_text(log_file());
  // rfind with position 0 is a starts-with test: the earlier run's text must still begin the log,
  // with the new error appended after it.
  EXPECT_EQ(log.rfind("earlier run\n", 0), 0u) << log;
  EXPECT_TRUE(contains(log, "Error: ")) << log;
}

TEST_F(ExecutableStartup, NoLoggingLineWhenTheLogsDirectoryCannotBeCreated) {
  fs::create_directories(data_dir());
  // A regular file named "logs" keeps the logs directory from being created.
  test::write_text(data_dir() / "logs", "a file where the folder should be");
  auto r = run({});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(contains(r.out, "Logging to: "));
  EXPECT_TRUE(contains(r.err, "Error: ")) << "diagnostics stay on the original standard error";
  // find and rfind agree only when "Error: " appears once, so the error is not written twice to
  // standard error.
  EXPECT_EQ(r.err.find("Error: "), r.err.rfind("Error: ")) << "written once: " << r.err;
}

TEST_F(ExecutableStartup, NoLoggingLineWhenTheLogFileCannotBeOpened) {
  // ovrex.log is a directory here and the rotation fails too, so no log file can be opened. The
  // mode still starts and prints its line, without the "Logging to:" line.
  fs::create_directories(log_file() / "blocker");  // a directory where ovrex.log should be
  fs::create_directories(data_dir() / "logs/ovrex-prev.log/blocker");  // and the rename fails too
  auto r = run({});
  EXPECT_FALSE(contains(r.out, "Logging to: "));
  EXPECT_TRUE(contains(r.out, "Starting in Multiviewer Mode"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(contains(r.err, "Error: ")) << "diagnostics stay on the original standard error";
}

}  // namespace
}  // namespace ovrex
