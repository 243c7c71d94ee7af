#pragma once
// Checks of a program output received by `ndi-test-source --receive` in another process: the
// summary line it prints and the last frame it saved as a PNG.

#include <gtest/gtest.h>

#include <cstdio>

#include "support/process.h"
#include "support/rgba_picture.h"

namespace ovrex::test {

// The summary line says 1920x1080 UYVY at no more than the output's 25 fps: late ticks on a
// loaded machine are never caught up, so never above it, and the sources' 30 fps would be. How
// close to 25 a machine comes is a matter of its speed (measured in bench/, not here).
inline void expect_full_hd_at_25_fps(const ProcessResult& result) {
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  int w = 0, h = 0;
  double fps = 0;
  ASSERT_EQ(std::sscanf(result.out.c_str(), "%dx%d UYVY %lf fps", &w, &h, &fps), 3) << result.out;
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_GT(fps, 0.0) << result.out;
  EXPECT_LT(fps, 28.0) << result.out;
}

}  // namespace ovrex::test
