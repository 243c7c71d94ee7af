// A test source in another process: discovered, received, converted bit-exactly, shared by two
// users, steered by PTZ commands and released cleanly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_config.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "support/fake_host.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::ndi {
namespace {

using namespace std::chrono_literals;

using ovrex::test::eventually;

// Sets up this process's side of a loopback session beside a test source process, with host
// lookups kept inside a temporary folder.
class NdiReceiveE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NDI_LOOPBACK_DIR", (tmp / "rendezvous").c_str(), 1);
    fake.env["HOME"] = (tmp / "home").string();
    fake.env["NDI_CONFIG_DIR"] = (tmp / "ndi").string();
    // Fills the optionals only after fake.env is set, so the installed seams see the temporary
    // home and config folder.
    seams.emplace(fake.seams());
    system_file.emplace(tmp / "etc/ndi-config.v1.json");
  }

  // Declared before the optionals, so it is destroyed after them: the folder and the fake host
  // outlive the seams and the config path that point into them.
  test::TempDir tmp;
  test::FakeHost fake;
  std::optional<ScopedHostSeams> seams;
  std::optional<ScopedNdiSystemConfigPath> system_file;
};

TEST_F(NdiReceiveE2E, TestSourceIsDiscoveredReceivedSharedSteeredAndReleased) {
  test::ProcessOptions options;
  // BGRA makes a raw capture directly comparable, and the tally request lets the tally echo be
  // checked; the long duration keeps the source up for the whole test.
  options.args = {"E2E Cam", "--width", "640", "--height", "360", "--fps", "30", "--fourcc", "BGRA",
                  "--tally", "program", "--duration", "3600"};
  options.env = test::base_env({{"NDI_LOOPBACK_DIR", (tmp / "rendezvous").string()}});
  test::ChildProcess child(NDI_TEST_SOURCE_EXE, options);

  ::testing::internal::CaptureStderr();
  std::optional<NdiFinder> finder = NdiFinder::create();
  ASSERT_TRUE(finder);
  std::optional<NdiSource> cam;
  ASSERT_TRUE(eventually([&] {
    for (const NdiSource& s : finder->wait_for_sources())
      if (s.name == ndi_loopback::test::host_label() + " (E2E Cam)") cam = s;
    return cam.has_value();
  }));

  MediaEngine engine;
  const std::string key = "url::" + cam->url;
  const std::uint32_t flags = attach_flags(false, NDIlib_recv_color_format_BGRX_BGRA, 0);
  // Attaching the same key twice must give one shared object; each attach counts as a user, which
  // the two detaches at the end take away one at a time.
  std::shared_ptr<SharedMediaSource> first = *engine.attach(key, *cam, flags);
  std::shared_ptr<SharedMediaSource> second = *engine.attach(key, *cam, flags);
  ASSERT_EQ(first, second);
  auto tap = engine.register_audio_tap(key);
  ASSERT_TRUE(tap);

  // A plain runtime receiver beside ours: every frame it gets, ours must equal after conversion.
  NDIlib_source_t raw_source{cam->name.c_str(), cam->url.c_str()};
  // The raw receiver asks for the same colour format as ours, so both get the same BGRA bytes.
  NDIlib_recv_create_v3_t raw_settings{raw_source, NDIlib_recv_color_format_BGRX_BGRA, NDIlib_recv_bandwidth_highest,
                                       false, "e2e raw"};
  NDIlib_recv_instance_t raw = NDIlib_recv_create_v3(&raw_settings);
  ASSERT_NE(raw, nullptr);
  std::deque<std::vector<std::uint16_t>> expected_frames;
  bool matched = false;
  const auto deadline = std::chrono::steady_clock::now() + ovrex::test::kHangTimeout;
  while (!matched && std::chrono::steady_clock::now() < deadline) {
    NDIlib_video_frame_v2_t v{};
    // Waits at most 50 ms per try, so our latest frame is still checked often even when no raw
    // frame arrives.
    if (NDIlib_recv_capture_v2(raw, &v, nullptr, nullptr, 50) == NDIlib_frame_type_video) {
      ASSERT_EQ(v.fourcc, NDIlib_FourCC_video_type_BGRA);
      std::vector<std::uint16_t> expected;
      expected.reserve(static_cast<std::size_t>(v.xres) * v.yres * 4);
      for (int y = 0; y < v.yres; ++y) {
        const std::uint8_t* row = v.data + static_cast<std::ptrdiff_t>(y) * v.line_stride_in_bytes;
        for (int x = 0; x < v.xres; ++x) {
          const std::uint8_t* p = row + x * 4;
          // Index order 2, 1, 0, 3 turns BGRA into RGBA, and the shift widens 8 bits to 10: a byte
          // of 255 becomes 1020.
          for (int i : {2, 1, 0, 3}) expected.push_back(static_cast<std::uint16_t>(p[i] << 2));
        }
      }
      NDIlib_recv_free_video_v2(raw, &v);
      expected_frames.push_back(std::move(expected));
      // The last 12 raw frames are kept because our latest frame can be a few frames ahead of or
      // behind the raw receiver; a match with any one counts.
      if (expected_frames.size() > 12) expected_frames.pop_front();
    }
    if (SharedVideoFrame ours = first->latest_frame.load()) {
      EXPECT_EQ(ours->width, 640u);
      EXPECT_EQ(ours->height, 360u);
      // The four-iterator form of std::equal also fails when the sizes differ.
      for (const auto& expected : expected_frames) matched = matched || std::equal(expected.begin(), expected.end(), ours->data.begin(), ours->data.end());
    }
  }
  NDIlib_recv_destroy(raw);
  EXPECT_TRUE(matched) << "a received frame converted bit-exactly";
  const std::optional<VideoFrameMeta> meta = first->frame_meta.load();
  ASSERT_TRUE(meta);
  // The stored format is RGBA after conversion, even though the source sends BGRA.
  EXPECT_EQ(meta->fourcc, static_cast<std::uint32_t>(NDIlib_FourCC_video_type_RGBA));
  EXPECT_EQ(meta->frame_rate_n, 30);

  EXPECT_TRUE(eventually([&] { return first->tally.load() == TallyState::Program; })) << "the source's tally echo";
  // Waits for at least 16 × 480 = 7680 queued entries, e.g. sixteen blocks of 480.
  EXPECT_TRUE(eventually([&] { return tap->queue->size() >= 16 * 480; })) << "audio reaches the tap";
  EXPECT_EQ(tap->channels->load(), 2u);
  EXPECT_EQ(tap->sample_rate->load(), 48000u);

  // PTZ commands are only sent once the source has reported PTZ support.
  ASSERT_TRUE(eventually([&] { return first->ptz_supported.load(); }));
  EXPECT_TRUE(first->ptz_handle().send(ptz::RecallPreset{3, 0.5f}));
  EXPECT_TRUE(first->ptz_handle().send(ptz::Zoom{-0.25f}));
  EXPECT_TRUE(eventually([&] {
    const std::string out = child.out_so_far();
    // The child writes each PTZ command it receives to standard output as XML, with the values as
    // sent.
    return out.find(R"(<ptz_recall_preset index="3" speed="0.5"/>)") != std::string::npos &&
           out.find(R"(<ptz_zoom zoom="-0.25"/>)") != std::string::npos;
  })) << child.out_so_far();

  engine.detach(key);
  // With one detach done the second user remains, so capture must keep running.
  EXPECT_FALSE(first->stop.load()) << "the second user still holds it";
  engine.detach(key);
  EXPECT_TRUE(first->stop.load());
  EXPECT_TRUE(eventually([&] { return !first->capture_running.load(); }));
  // After the last detach, PTZ sends are refused.
  EXPECT_FALSE(first->ptz_handle().send(ptz::Zoom{0.0f}));
  first.reset();
  second.reset();
  // Only after both pointers are dropped can the receiver instance count fall to zero.
  EXPECT_TRUE(eventually([] { return ndi_loopback::test::live_instances(ndi_loopback::test::Kind::Receiver) == 0; }));
  // The finder is released before the captured error output is collected, so its messages are
  // captured as well.
  finder.reset();
  ::testing::internal::GetCapturedStderr();
  child.signal(SIGTERM);
  // The child must end with status 0 on SIGTERM.
  EXPECT_EQ(child.wait(test::kProcessTimeout).exit_status, 0);
}

}  // namespace
}  // namespace ovrex::ndi
