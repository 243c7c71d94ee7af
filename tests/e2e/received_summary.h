#pragma once
// The line `ndi-test-source --receive` prints, read back:
// "1920x1080 UYVY 25.02 fps 0 dropped 25/1 rate 3.9600 s apart (100 frames from HOST (Mosaic))".

#include <cstdio>
#include <optional>
#include <string>

namespace ovrex::test {

struct ReceivedSummary {
  int width = 0;
  int height = 0;
  std::string fourcc;
  double arrival_fps = 0;  // as the frames reached the receiving process: its scheduling decides it
  long long dropped = 0;
  std::string rate;         // the frame rate the frames carry, "25/1", or "mixed"
  double sent_apart_s = 0;  // the sender's timestamps of the first and the last frame, this far apart
  int frames = 0;

  static std::optional<ReceivedSummary> read(const std::string& out) {
    ReceivedSummary s;
    char fourcc[8] = {}, rate[32] = {};
    if (std::sscanf(out.c_str(), "%dx%d %7s %lf fps %lld dropped %31s rate %lf s apart (%d frames from ", &s.width,
                    &s.height, fourcc, &s.arrival_fps, &s.dropped, rate, &s.sent_apart_s, &s.frames) != 8) {
      return std::nullopt;
    }
    s.fourcc = fourcc;
    s.rate = rate;
    return s;
  }
};

}  // namespace ovrex::test
