/*
 * Tests the text builders of the viewer's statistics. Each builder takes a StatsInput or frame
 * metadata and returns StatLine entries with text, kind and colour, or plain strings for status
 * lines. input_with gives a StatsInput that looks as if ten frames had arrived, so the builders
 * list their details. The tests match lines by exact text or by prefix and compare colours with
 * the constants the builders export.
 */
#include "viewer/stats_text.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace ovrex::viewer {
namespace {

using ::testing::Contains;

// Keeps only the text of each line, for matching against expected strings.
std::vector<std::string> texts(const std::vector<StatLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}
// Returns the first line starting with prefix, or null; used where the rest of the line varies.
const StatLine* find(const std::vector<StatLine>& lines, const std::string& prefix) {
  auto it = std::find_if(lines.begin(), lines.end(), [&](const StatLine& l) { return l.text.starts_with(prefix); });
  return it == lines.end() ? nullptr : &*it;
}

// Format codes as the frame metadata carries them; the expected format line shows how kRGBA is
// named and printed.
constexpr std::uint32_t kRGBA = 0x41424752;
constexpr std::uint32_t kUYVA = 0x41565955;

// A nonzero frame_count lets the builders list details; with 0 they list nothing, as the last test
// shows.
StatsInput input_with(ndi::VideoFrameMeta m) {
  StatsInput in;
  in.frame_count = 10;
  in.info = m;
  return in;
}

TEST(StatsText, TheStatusLineOfEachStateOfAConnection) {
  struct Case {
    std::string shown, expected;
  };
  // Fps is rounded to one decimal and Mbps to two, so 25.06 shows as 25.1.
  const Case cases[] = {
      {connected_status_text("HOST (Cam)"), "Connected to: HOST (Cam)"},
      {lost_status_text("HOST (Cam)"), "Connection lost: HOST (Cam) - waiting for it to return"},
      {active_status_text(303, 25.06f, 41.5f), "Active - Frame #303 | 25.1 fps | 41.50 Mbps"},
      {active_status_text(1, 0.0f, 0.0f), "Active - Frame #1 | 0.0 fps | 0.00 Mbps"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(StatsText, WithoutAPictureThePictureAreaSaysHowToPickASourceOrThatItWaitsForTheLostOne) {
  using Lines = std::array<std::string, 2>;
  EXPECT_EQ(no_picture_lines(std::nullopt),
            (Lines{"No video feed connected", "Right-click to select an NDI® source or use the side panel"}));
  EXPECT_EQ(no_picture_lines("HOST (Cam)"),
            (Lines{"Waiting for HOST (Cam) to return", "Right-click or use the side panel to choose another NDI® source"}));
}

TEST(StatsText, SignalledRateAndPixelFormatLines) {
  ndi::VideoFrameMeta m;
  m.xres = 1920;
  m.yres = 1080;
  // 30000 / 1001 prints as 29.970 in the list and rounds to 30.0 in the box.
  m.frame_rate_n = 30000;
  m.frame_rate_d = 1001;
  m.fourcc = kRGBA;
  m.frame_format_type = 1;
  StatsInput in = input_with(m);
  // The measured fps of 50 differs from the signalled rate, so the signal lines are shown to come
  // from the metadata.
  in.fps = 50.0f;
  const auto list = texts(video_stats_lines(in));
  EXPECT_THAT(list, Contains("Signaled FPS: 29.970 (30000 / 1001)"));
  EXPECT_THAT(list, Contains("NDI® pixel format: RGBA (FourCC 0x41424752)"));
  // 1920 × 1080 pixels × 32 bits × 50 measured fps = 3317.76 Mbps.
  EXPECT_THAT(list, Contains("Local decode throughput (uncompressed): 3317.76 Mbps"));
  EXPECT_THAT(list, Contains("Scan type: Progressive"));
  EXPECT_THAT(list, Contains("Mode: Proxy Mode"));
  EXPECT_TRUE(video_box_lines(in)[1].text.ends_with("| 30.0 fps (signal)"));

  m.frame_rate_n = 25;
  // A zero denominator shows 0.000 instead of dividing, and no on-wire estimate is made.
  m.frame_rate_d = 0;
  m.xres = 1024;
  m.yres = 768;
  in = input_with(m);
  EXPECT_THAT(texts(video_stats_lines(in)), Contains("Signaled FPS: 0.000 (25 / 0)"));
  EXPECT_THAT(texts(video_stats_lines(in)), Contains("Estimated on-wire (compressed): n/a"));
  EXPECT_TRUE(video_box_lines(in)[1].text.ends_with("| n/a (signal)"));
  // Without a signalled rate the transport box has no Wire line.
  for (const auto& line : transport_box_lines(in)) EXPECT_FALSE(line.text.starts_with("Wire:"));
}

TEST(StatsText, TransportKindWithoutSelectionFollowsAlpha) {
  ndi::VideoFrameMeta m;
  m.fourcc = kUYVA;
  // With no selected source the kind follows the format's alpha: kUYVA gives 1, kRGBA 0; a name
  // with HX3 gives 3 whatever the format.
  EXPECT_EQ(transport_kind_for(m, nullptr, nullptr), 1);
  m.fourcc = kRGBA;
  EXPECT_EQ(transport_kind_for(m, nullptr, nullptr), 0);
  const std::string name = "CAM HX3", url = "10.0.0.1:5961";
  EXPECT_EQ(transport_kind_for(m, &name, &url), 3);
  StatsInput in = input_with(m);
  in.transport_kind = 1;
  // Kind 1 is named high bandwidth with alpha.
  EXPECT_THAT(texts(video_stats_lines(in)), Contains("Transport: NDI® High Bandwidth (SpeedHQ7 + Alpha)"));
}

TEST(StatsText, LatencyColoursAndVerdicts) {
  struct Case {
    float average;
    std::uint32_t color;
    const char* verdict;
    const char* box;
  };
  // 99 ms is green and 100 ms is already amber; 150 ms is red, and the verdict and the box share
  // the colour.
  const Case cases[] = {{99.0f, kLatencyGreen, "☑ Excellent - Meets all targets", "☑ Excellent"},
                        {100.0f, kLatencyAmber, "⚠ Good for HX2/HX3", "⚠ Good"},
                        {150.0f, kLatencyRed, "✖ Exceeds targets", "✖ High"}};
  for (const auto& c : cases) {
    ndi::VideoFrameMeta m;
    m.conversion_ms = c.average;
    // A history of one value makes the average equal that value.
    const std::deque<float> history{c.average};
    StatsInput in = input_with(m);
    in.latency_history = &history;
    const auto list = video_stats_lines(in);
    const StatLine* verdict = find(list, c.verdict);
    ASSERT_NE(verdict, nullptr) << c.average;
    EXPECT_EQ(verdict->color, c.color);
    const auto box = latency_box_lines(in);
    EXPECT_EQ(box.back().text, c.box);
    EXPECT_EQ(box.back().color, c.color);
  }
}

TEST(StatsText, EmptyHistoryUsesTheCurrentLatency) {
  ndi::VideoFrameMeta m;
  m.conversion_ms = 42.4f;
  // An empty history falls back on conversion_ms: 42.4 prints as 42 for Average, Current and Min,
  // while Peak comes from latency_peak_ms.
  const std::deque<float> empty;
  StatsInput in = input_with(m);
  in.latency_history = &empty;
  in.latency_peak_ms = 57.0f;
  const auto list = video_stats_lines(in);
  const StatLine* avg = find(list, "Average:");
  ASSERT_NE(avg, nullptr);
  EXPECT_EQ(avg->text, "Average: 42 ms");
  EXPECT_EQ(avg->kind, StatLine::Kind::Strong);
  EXPECT_EQ(avg->color, kLatencyGreen);
  EXPECT_THAT(texts(list), Contains("Current: 42 ms  |  Min: 42 ms  |  Peak: 57 ms"));
}

TEST(StatsText, ReceiverCountersAndDrops) {
  StatsInput in;
  in.frame_count = 1;
  // Without performance data the box says unavailable; present but not yet read, it says busy.
  EXPECT_EQ(performance_box_lines(in)[1].text, "(unavailable)");
  in.performance_present = true;
  EXPECT_EQ(performance_box_lines(in)[1].text, "(busy)");
  EXPECT_THAT(texts(video_stats_lines(in)), Contains("  (unavailable)"));
  ndi::ReceiverPerformance p;
  p.video_frames = 10;
  p.audio_frames = 20;
  p.dropped_audio_frames = 3;
  // With counters set, the box shows received and dropped frames; three dropped audio frames
  // colour the drop line kDropOrange.
  in.performance = p;
  const auto box = performance_box_lines(in);
  EXPECT_EQ(box[1].text, "RX: V:10 A:20");
  EXPECT_EQ(box[2].text, "⚠ Drop: V:0 A:3");
  EXPECT_EQ(box[2].color, kDropOrange);
  // The list shows all three drop counters, with unset ones as 0.
  EXPECT_THAT(texts(video_stats_lines(in)), Contains("  Dropped: video=0 audio=3 meta=0"));
}

TEST(StatsText, NothingListedBeforeTheFirstPicture) {
  StatsInput in;
  // With frame_count 0 the stats list is empty and the boxes show their placeholders.
  EXPECT_TRUE(video_stats_lines(in).empty());
  EXPECT_EQ(texts(video_box_lines(in)), (std::vector<std::string>{"Video Stats", "Waiting for frames..."}));
  EXPECT_EQ(texts(latency_box_lines(in)), (std::vector<std::string>{"⏱ Latency", "Measuring..."}));
  // Unrecognised scan types and format codes are named Unknown.
  EXPECT_EQ(scan_type_name(7), "Unknown");
  EXPECT_EQ(pixel_format_name(0), "Unknown");
}

}  // namespace
}  // namespace ovrex::viewer
