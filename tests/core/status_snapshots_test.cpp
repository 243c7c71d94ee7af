// The JSON form of the status records and how a viewer's record is derived.

#include "core/status_snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovrex::core {
namespace {

// Renders any record through its append_json into an empty string. Each expectation therefore
// checks the full text: member order, spacing and escapes.
template <class Record>
std::string text_of(const Record& record) {
  std::string out;
  record.append_json(out);
  return out;
}

TEST(StatusSnapshots, ARouteWithoutTargetWritesNull) {
  // An absent target is written as null, a quote inside the name is escaped with a backslash, and
  // a negative connection count is written as it is.
  EXPECT_EQ(text_of(RouteSnapshot{2, "Studio \"A\"", std::nullopt, 0}),
            R"({"index":2,"name":"Studio \"A\"","target":null,"connections":0})");
  EXPECT_EQ(text_of(RouteSnapshot{0, "Out", std::string("HOST (Cam)"), -1}),
            R"x({"index":0,"name":"Out","target":"HOST (Cam)","connections":-1})x");
}

TEST(StatusSnapshots, ViewerMembersComeInTheirOrderWithWholeFloatsKeepingAPoint) {
  ViewerSnapshot empty;
  empty.tally = "none";
  empty.bandwidth_mode = "global";
  empty.estimated_fps = 25.0f;
  // A default record writes null for its optional members and 0 or false for the rest. 25.0f is
  // written "25.0", so a whole float keeps its decimal point.
  EXPECT_EQ(text_of(empty),
            R"({"index":0,"source":null,"connected":false,"resolution":null,"fps":null,"tally":"none",)"
            R"("bandwidth_mode":"global","estimated_fps":25.0,"frame_count":0})");

  // 30000/1001 comes out as "29.97003" and 59.94f as "59.94", and the count 4294967295 is written
  // in full.
  ViewerSnapshot live{3, std::string("HOST (Cam)"), true, std::string("1920x1080"), 30000.0f / 1001.0f,
                      "program", "full", 59.94f, 4294967295u};
  EXPECT_EQ(text_of(live),
            R"x({"index":3,"source":"HOST (Cam)","connected":true,"resolution":"1920x1080","fps":29.97003,)x"
            R"("tally":"program","bandwidth_mode":"full","estimated_fps":59.94,"frame_count":4294967295})");
}

TEST(StatusSnapshots, AFrameRateThatIsNotFiniteIsWrittenNull) {
  ViewerSnapshot record;
  record.tally = "none";
  record.bandwidth_mode = "proxy";
  record.fps = std::numeric_limits<float>::quiet_NaN();
  record.estimated_fps = std::numeric_limits<float>::infinity();
  const std::string text = text_of(record);
  // NaN for fps and infinity for estimated_fps both become null, since JSON has no literal for
  // either.
  EXPECT_NE(text.find(R"("fps":null,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("estimated_fps":null,)"), std::string::npos) << text;
}

TEST(StatusSnapshots, LaunchpadAndOutputMembersComeInTheirOrder) {
  // A launchpad writes its six members in declaration order. An output bridge built from three
  // values writes start_error as null.
  EXPECT_EQ(text_of(LaunchpadSnapshot{"Show", "2x2", true, false, true, false}),
            R"({"name":"Show","layout":"2x2","active":true,"output_ndi":false,"output_decklink":true,"disabled":false})");
  EXPECT_EQ(text_of(OutputBridgeSnapshot{"Show", "3x3", false}),
            R"({"name":"Show","layout":"3x3","enabled":false,"start_error":null})");
}

TEST(StatusSnapshots, ListsAreArraysInListOrder) {
  std::string out;
  // Records are joined by commas inside brackets with no comma after the last one, and an empty
  // list gives "[]".
  append_json_array(out, std::vector<OutputBridgeSnapshot>{{"A", "1x1", false}, {"B", "2x2", true}});
  EXPECT_EQ(out, R"([{"name":"A","layout":"1x1","enabled":false,"start_error":null},)"
                 R"({"name":"B","layout":"2x2","enabled":true,"start_error":null}])");
  out.clear();
  append_json_array(out, std::vector<RouteSnapshot>{});
  EXPECT_EQ(out, "[]");
}

TEST(StatusSnapshots, AViewerRecordIsDerivedFromTheViewer) {
  // Saved sources are looked up by viewer index. Index 0 gets "Cam A", index 1 has none, and index
  // 5 is past the end, so indexes 1 and 5 both give null.
  const std::vector<std::optional<std::string>> saved{std::string("Cam A"), std::nullopt};
  struct Case {
    std::size_t index;
    std::optional<ndi::NdiBandwidth> bandwidth;
    std::optional<std::string> source;
    std::string mode;
  };
  // The bandwidth mode names the override: none gives "global", Highest gives "full" and Lowest
  // gives "proxy".
  for (const Case& c : {Case{0, std::nullopt, std::string("Cam A"), "global"},
                        Case{1, ndi::NdiBandwidth::Highest, std::nullopt, "full"},
                        Case{5, ndi::NdiBandwidth::Lowest, std::nullopt, "proxy"}}) {
    MultiviewerViewer viewer = MultiviewerViewer::create(Clock::time_point{});
    viewer.bandwidth_override = c.bandwidth;
    const ViewerSnapshot record = viewer_snapshot(c.index, viewer, saved, false);
    EXPECT_EQ(record.index, c.index);
    EXPECT_EQ(record.source, c.source) << "viewer " << c.index;
    EXPECT_EQ(record.bandwidth_mode, c.mode);
    EXPECT_EQ(record.tally, "none") << "no tally handle";
    // A viewer fresh from create has no frame slot, so its record reads not connected, with no
    // resolution or rate.
    EXPECT_FALSE(record.connected);
    EXPECT_FALSE(record.resolution || record.fps);
  }

  MultiviewerViewer viewer = MultiviewerViewer::create(Clock::time_point{});
  // Giving the viewer a frame slot, even an empty one, is what makes its record connected.
  viewer.frame_slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  viewer.tally = std::make_shared<TryLockSlot<ndi::TallyState>>();
  viewer.tally->store(ndi::TallyState::Preview);
  ndi::VideoFrameMeta info;
  info.xres = 1280;
  info.yres = 720;
  info.frame_rate_n = 25;
  // A zero denominator yields a rate of 0.0 instead of a division by zero.
  info.frame_rate_d = 0;
  viewer.frame_info = info;
  viewer.estimated_fps = 24.5f;
  viewer.frames_taken = 7;
  const ViewerSnapshot record = viewer_snapshot(0, viewer, {}, false);
  EXPECT_TRUE(record.connected);
  EXPECT_EQ(record.resolution, "1280x720");
  EXPECT_EQ(record.fps, 0.0f) << "a zero denominator";
  EXPECT_EQ(record.tally, "preview");
  EXPECT_EQ(text_of(record),
            R"({"index":0,"source":null,"connected":true,"resolution":"1280x720","fps":0.0,"tally":"preview",)"
            R"("bandwidth_mode":"global","estimated_fps":24.5,"frame_count":7})");
}

// What a source left on a viewer: a program tally, picture facts, a rate and a count.
MultiviewerViewer viewer_left_by_a_source() {
  // Builds a viewer that still carries a program tally, 640x360 at 30/1, a measured 29.9 fps and
  // 300 frames, but has no frame slot.
  MultiviewerViewer viewer = MultiviewerViewer::create(Clock::time_point{});
  viewer.tally = std::make_shared<TryLockSlot<ndi::TallyState>>();
  viewer.tally->store(ndi::TallyState::Program);
  ndi::VideoFrameMeta info;
  info.xres = 640;
  info.yres = 360;
  info.frame_rate_n = 30;
  info.frame_rate_d = 1;
  viewer.frame_info = info;
  viewer.estimated_fps = 29.9f;
  viewer.frames_taken = 300;
  return viewer;
}

TEST(StatusSnapshots, AViewerWithoutAConnectionReportsNoTallyAndNoPicture) {
  const MultiviewerViewer viewer = viewer_left_by_a_source();
  for (const bool offline : {false, true}) {
    // Without a frame slot the record hides everything the source left, rate and count included,
    // whether or not the source is offline.
    EXPECT_EQ(text_of(viewer_snapshot(0, viewer, {}, offline)),
              R"({"index":0,"source":null,"connected":false,"resolution":null,"fps":null,"tally":"none",)"
              R"("bandwidth_mode":"global","estimated_fps":0.0,"frame_count":0})");
  }
}

TEST(StatusSnapshots, AViewerWhoseSourceIsOfflineStaysConnectedWithNoTallyAndNoPicture) {
  MultiviewerViewer viewer = viewer_left_by_a_source();
  viewer.frame_slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  const std::vector<std::optional<std::string>> saved{std::string("HOST (Cam)")};
  // While the source is offline, a viewer with a frame slot stays connected and keeps its count of
  // 300. Its tally, picture facts and measured rate read none, null and 0.0. Once the source is
  // back, the stored 640x360, 30.0, program tally and 29.9 show again.
  EXPECT_EQ(text_of(viewer_snapshot(0, viewer, saved, true)),
            R"x({"index":0,"source":"HOST (Cam)","connected":true,"resolution":null,"fps":null,"tally":"none",)x"
            R"("bandwidth_mode":"global","estimated_fps":0.0,"frame_count":300})");
  // The same viewer once its source is back.
  EXPECT_EQ(text_of(viewer_snapshot(0, viewer, saved, false)),
            R"x({"index":0,"source":"HOST (Cam)","connected":true,"resolution":"640x360","fps":30.0,"tally":"program",)x"
            R"("bandwidth_mode":"global","estimated_fps":29.9,"frame_count":300})");
}

TEST(StatusSnapshots, DroppingAViewersConnectionKeepsNothingOfItsSource) {
  MultiviewerViewer viewer = viewer_left_by_a_source();
  viewer.frame_slot = std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
  viewer.frame_times.push_back(Clock::time_point{});
  // After cleanup_with_mode, nothing from the old connection can reach a later record: tally
  // handle, frame information, frame times, rate and count are all cleared.
  viewer.cleanup_with_mode(Clock::time_point{});
  EXPECT_EQ(viewer.tally, nullptr);
  EXPECT_FALSE(viewer.frame_info.has_value());
  EXPECT_TRUE(viewer.frame_times.empty());
  EXPECT_EQ(viewer.estimated_fps, 0.0f);
  EXPECT_EQ(viewer.frames_taken, 0u);
}

}  // namespace
}  // namespace ovrex::core
