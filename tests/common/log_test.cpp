// Log lines: held back by a capture on the writing thread only, written or dropped afterwards.

#include <gtest/gtest.h>

#include <thread>

#include "common/log.h"

namespace ovrex {
namespace {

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
