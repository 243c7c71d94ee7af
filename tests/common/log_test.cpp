// Log lines: held back by a capture on the writing thread only, written or dropped afterwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "common/log.h"
#include "support/temp_dir.h"

namespace ovrex {
namespace {

TEST(ReportLine, GoesToStandardErrorAndToTheKeptTerminal) {
  test::TempDir tmp;
  const int terminal = ::open((tmp / "terminal").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(terminal, 0);
  ::testing::internal::CaptureStderr();
  report_line("before any terminal is kept");
  set_terminal_error(terminal);
  report_line("Failed to open database");
  log_line("an ordinary line");
  set_terminal_error(-1);
  report_line("after it is forgotten");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "before any terminal is kept\nFailed to open database\nan ordinary line\nafter it is forgotten\n");
  ::close(terminal);
  EXPECT_EQ(test::read_text(tmp / "terminal"), "Failed to open database\n") << "only the reported line";
}

TEST(ThreadLogCapture, HoldsTheThreadsLinesUntilFlushedOrDiscarded) {
  ::testing::internal::CaptureStderr();
  {
    ThreadLogCapture capture;
    log_line("[X] ", "held");
    std::thread([] { log_line("other thread"); }).join();
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[X] held"}));
    capture.discard();
    log_line("kept");
    {
      ThreadLogCapture inner;
      log_line("inner");
    }  // the inner capture hands its line to the outer one
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"kept", "inner"}));
  }  // what is still held goes out
  log_line("after");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "other thread\nkept\ninner\nafter\n");
}

}  // namespace
}  // namespace ovrex
