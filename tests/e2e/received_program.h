#pragma once
// Checks of a program output received by `ndi-test-source --receive` in another process: the
// summary line it prints and the last frame it saved as a PNG.

#include <gtest/gtest.h>

#include "output/compositor_thread.h"
#include "received_summary.h"
#include "support/process.h"
#include "support/rgba_picture.h"

namespace ovrex::test {

// Frames to receive of a program output for expect_full_hd_sent_at_25_fps: enough that the
// sources' 30 fps would break its bound by far (99 frames in 3.3 s, against at most 87).
inline constexpr int kProgramFramesToReceive = 100;

// The output sent 1920x1080 UYVY frames carrying its 25/1 rate, and sent them no faster than 25 a
// second by the sender's own timestamps. When the frames reached the receiving process is not
// checked: that is how the machine scheduled that process (a late one takes queued frames back to
// back), not what the output did.
//
// Why the bound holds on any machine, however busy: the compositor sends at most one frame a
// tick, its ticks lie one interval apart on one clock, and no frame is sent before its tick. The
// runtime stamps a frame after it is handed over and before the next is taken (the next send
// waits for it). A tick's time is chosen when the loop wakes for an earlier tick, at most
// kMaxOwedTicks intervals before that wake. Of the sent frames a..b (the first and the last
// received; frames dropped on the way only lower the count), a frame from a+3 on had its tick
// chosen at a wake after a+1 was handed over, so after a's timestamp: those frames have distinct
// ticks between kMaxOwedTicks intervals before a's timestamp and b's timestamp:
//   b - a - 2 <= apart * fps + kMaxOwedTicks + 1, so received - 1 <= apart * fps + kMaxOwedTicks + 3.
// (The runtime stamps with the wall clock, the ticks follow the steady clock; only a step of the
// wall clock during the run would set them apart.)
inline void expect_full_hd_sent_at_25_fps(const ProcessResult& result) {
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  const std::optional<ReceivedSummary> summary = ReceivedSummary::read(result.out);
  ASSERT_TRUE(summary) << result.out;
  EXPECT_EQ(summary->width, 1920);
  EXPECT_EQ(summary->height, 1080);
  EXPECT_EQ(summary->fourcc, "UYVY");
  EXPECT_EQ(summary->rate, "25/1") << "every frame carries the output's rate";
  EXPECT_EQ(summary->frames, kProgramFramesToReceive);
  EXPECT_GT(summary->sent_apart_s, 0.0) << result.out;
  constexpr int kAllowance = output::CompositorPacing::kMaxOwedTicks + 3;
  EXPECT_LE(summary->frames - 1, summary->sent_apart_s * 25.0 + kAllowance)
      << "sent faster than 25 frames a second: " << result.out;
}

}  // namespace ovrex::test
