// Transport kind from a source's name and URL, and the expected bit rate.

#include "ndi/bitrate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovrex::ndi {
namespace {

using bitrate::expected_bitrate_mbps;
using bitrate::guess_transport_kind;

TEST(TransportKindGuess, MarkersInNameOrUrlDecideTheKind) {
  struct Case {
    const char* name;
    const char* url;
    bool alpha;
    TransportKind kind;
  };
  const Case cases[] = {
      {"Studio (Cam 1 HX3 H.265)", "192.168.1.2:5961", false, TransportKind::Hx3H265},
      {"Studio (Cam 1 HX3)", "192.168.1.2:5961", false, TransportKind::Hx3H264},
      {"Studio (Cam 1 HX3)", "10.0.0.265:5961", false, TransportKind::Hx3H265},  // "265" anywhere counts
      {"Cam hx-3 HEVC", "", false, TransportKind::Hx3H265},
      {"Cam NDI-HX", "10.0.0.1:5961", false, TransportKind::Hx2},
      {"Cam HX", "10.0.0.1:5961", false, TransportKind::Hx2},
      {"PTZ-HX2", "", false, TransportKind::Hx2},
      {"cam (ndihx)", "", false, TransportKind::Hx2},
      {"Cam hx", "", false, TransportKind::Hx2},  // " hx " with the blank before the empty URL
      {"Cam", "host:5961/hx", false, TransportKind::Hx2},  // ends with "hx"
      {"Phoenix", "10.0.0.1:5961", false, TransportKind::HighBandwidth},
      {"Phoenix", "10.0.0.1:5961", true, TransportKind::HighBandwidthAlpha},
      {"Ä HX3", "", false, TransportKind::Hx3H264},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guess_transport_kind(c.name, c.url, c.alpha), c.kind) << c.name << " " << c.url;
  }
}

// Labels are compared as exact strings, registered sign included.
TEST(TransportKindGuess, LabelsNameTheCodec) {
  EXPECT_EQ(transport_kind_label(TransportKind::HighBandwidth), "NDI® High Bandwidth (SpeedHQ2)");
  EXPECT_EQ(transport_kind_label(TransportKind::HighBandwidthAlpha), "NDI® High Bandwidth (SpeedHQ7 + Alpha)");
  EXPECT_EQ(transport_kind_label(TransportKind::Hx2), "NDI®|HX2 (H.264)");
  EXPECT_EQ(transport_kind_label(TransportKind::Hx3H264), "NDI®|HX3 (H.264)");
  EXPECT_EQ(transport_kind_label(TransportKind::Hx3H265), "NDI®|HX3 (H.265)");
}

// The result is compared with exact float equality, so the values must match these literals to the
// bit. Frame rate picks a band by threshold: 640x360 at 44.99 fps gives 18.75, but at 45.0 gives
// 65.83, and for 1280x720 the step lies at 55.0. Interlaced scan lowers the value (1080 at 59.94:
// 132.14 progressive, 112.5 interlaced). Swapped width and height give the same value, and NaN
// frame rate falls in the lower band.
TEST(ExpectedBitrate, ResolutionFrameRateAndScanPickTheValue) {
  struct Case {
    TransportKind kind;
    int xres, yres;
    float fps;
    bool interlaced;
    std::optional<float> mbps;
  };
  // nullopt rows are sizes absent from a kind's table: HX3 has no 720p entry, and 1024x576 and
  // 1920x1200 are unknown to the kinds tried.
  const Case cases[] = {
      {TransportKind::HighBandwidth, 1920, 1080, 59.94f, false, 132.14f},
      {TransportKind::HighBandwidth, 1920, 1080, 50.0f, false, 125.59f},
      {TransportKind::HighBandwidth, 1920, 1080, 29.97f, true, 102.5f},
      {TransportKind::HighBandwidth, 1920, 1080, 59.94f, true, 112.5f},
      {TransportKind::HighBandwidth, 1080, 1920, 59.94f, false, 132.14f},  // portrait
      {TransportKind::HighBandwidth, 640, 360, 44.99f, false, 18.75f},
      {TransportKind::HighBandwidth, 640, 360, 45.0f, false, 65.83f},     // 360p middle takes the high value
      {TransportKind::HighBandwidth, 1280, 720, 54.99f, false, 96.94f},
      {TransportKind::HighBandwidth, 1280, 720, 55.0f, false, 105.83f},
      {TransportKind::HighBandwidth, 3840, 2160, NAN, false, 223.8f},     // not a number counts as low
      {TransportKind::HighBandwidthAlpha, 3840, 2160, 60.0f, true, 214.28f},
      {TransportKind::Hx2, 640, 360, 50.0f, false, 6.0f},
      {TransportKind::Hx2, 1920, 1080, 25.0f, true, 9.66f},
      {TransportKind::Hx3H264, 1920, 1080, 60.0f, false, 62.0f},
      {TransportKind::Hx3H265, 3840, 2160, 30.0f, true, 70.0f},
      {TransportKind::Hx3H264, 1280, 720, 60.0f, false, std::nullopt},
      {TransportKind::Hx3H265, 1280, 720, 30.0f, true, std::nullopt},
      {TransportKind::HighBandwidth, 1024, 576, 25.0f, false, std::nullopt},
      {TransportKind::Hx2, 1920, 1200, 60.0f, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expected_bitrate_mbps(c.kind, c.xres, c.yres, c.fps, c.interlaced), c.mbps)
        << static_cast<int>(c.kind) << " " << c.xres << "x" << c.yres << " @" << c.fps << (c.interlaced ? "i" : "p");
  }
}

// Each of the five kinds is tried at one size that is absent from every table, so none may
// substitute a neighbouring resolution.
TEST(ExpectedBitrate, NoEstimateForAnyKindAtAnUnknownSize) {
  for (auto kind : {TransportKind::HighBandwidth, TransportKind::HighBandwidthAlpha, TransportKind::Hx2,
                    TransportKind::Hx3H264, TransportKind::Hx3H265}) {
    EXPECT_EQ(expected_bitrate_mbps(kind, 1024, 576, 50.0f, false), std::nullopt);
  }
}

}  // namespace
}  // namespace ovrex::ndi
