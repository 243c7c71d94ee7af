// The program output end to end: two test sources in another process, received here, composed
// side by side by the compositor thread into an output bridge's NDI sender, and received again
// by the test source program in a third process at the output rate.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_config.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "output/compositor_thread.h"
#include "support/fake_host.h"
#include "received_program.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::output {
namespace {

using namespace std::chrono_literals;

config::ViewerBox box(float x, float y, float w, float h, std::uint64_t viewer) {
  return config::ViewerBox::source(x, y, w, h, viewer);
}

TEST(CompositorE2E, TwoSourcesComposedIntoTheNdiOutputReachAnotherProcessAtTheOutputRate) {
  test::TempDir tmp;
  const auto rendezvous = tmp / "rendezvous";
  ::setenv("NDI_LOOPBACK_DIR", rendezvous.c_str(), 1);
  test::FakeHost fake;
  // HOME, the NDI configuration folder and the system configuration file all point into the
  // temporary folder for this test.
  fake.env["HOME"] = (tmp / "home").string();
  fake.env["NDI_CONFIG_DIR"] = (tmp / "ndi").string();
  ScopedHostSeams seams(fake.seams());
  ndi::ScopedNdiSystemConfigPath system_file(tmp / "etc/ndi-config.v1.json");

  test::ProcessOptions publish;
  publish.args = {"Left Cam", "Right Cam", "--width", "640", "--height", "360", "--fps", "30", "--fourcc", "BGRA",
                  "--duration", "3600"};
  publish.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous.string()}});
  test::ChildProcess sources(NDI_TEST_SOURCE_EXE, publish);

  ::testing::internal::CaptureStderr();
  std::optional<ndi::NdiFinder> finder = ndi::NdiFinder::create();
  ASSERT_TRUE(finder);
  std::optional<ndi::NdiSource> left, right;
  ASSERT_TRUE(test::eventually(
      [&] {
        for (const ndi::NdiSource& s : finder->wait_for_sources()) {
          // Sources are named by host label plus the sender's name in parentheses.
          if (s.name == ndi_loopback::test::host_label() + " (Left Cam)") left = s;
          if (s.name == ndi_loopback::test::host_label() + " (Right Cam)") right = s;
        }
        return left && right;
      }));

  ndi::MediaEngine engine;
  const std::uint32_t flags = ndi::attach_flags(false, NDIlib_recv_color_format_BGRX_BGRA, 0);
  auto left_rx = engine.attach("url::" + left->url, *left, flags);
  auto right_rx = engine.attach("url::" + right->url, *right, flags);
  ASSERT_TRUE(left_rx && right_rx);
  // Both receivers have frames before the compositor starts, so neither tile starts empty.
  ASSERT_TRUE(test::eventually([&] { return (*left_rx)->frame_count > 0 && (*right_rx)->frame_count > 0; }));

  // Named "Mosaic" at 25 fps; the receiving process asks for "Mosaic" by name.
  auto bridge = std::make_shared<PoisonMutex<OutputBridge>>(MediaOutputSettings{"Mosaic", 25}, config::OutputTargets{});
  {
    auto b = bridge->lock();
    b->enabled = true;
    b->tick(std::nullopt, std::nullopt);  // starts the NDI sender
  }
  CompositorInput input;
  input.fps = 25;
  // The sources run at 30 fps, against the output's 25.
  input.sources.push_back(CompositorSourceSlot::from_media_source(left->name, *left_rx, 30.0f));
  input.sources.push_back(CompositorSourceSlot::from_media_source(right->name, *right_rx, 30.0f));
  CompositorBridgeSlot slot;
  slot.launchpad = "Mosaic";
  slot.layout_key = "Side by side";
  // Each tile is half the width and half the height, centred vertically: on 1920x1080, left x
  // 0..960 and right 960..1920, both y 270..810.
  slot.boxes = {box(0.0f, 0.25f, 0.5f, 0.5f, 1), box(0.5f, 0.25f, 0.5f, 0.5f, 2)};
  slot.viewer_sources = {left->name, right->name};
  slot.bridge = bridge;
  input.bridges.push_back(slot);
  CompositorThread compositor = CompositorThread::start(std::move(input));

  const auto png = tmp / "mosaic.png";
  test::ProcessOptions receive;
  receive.args = {"--receive", "Mosaic", "--frames", std::to_string(test::kProgramFramesToReceive), "--png", png.string(),
                  "--timeout", test::hang_timeout_ms()};
  receive.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous.string()}});
  const test::ProcessResult result = test::run_process(NDI_TEST_SOURCE_EXE, receive);
  // run_process has returned by now, so every frame the receiver asked for was sent before the
  // compositor stops.
  compositor.stop();
  ::testing::internal::GetCapturedStderr();

  // The output's 25 fps, not the sources' 30.
  test::expect_full_hd_sent_at_25_fps(result);
  // A fatal failure above means the PNG may not exist, so the picture checks are skipped.
  if (HasFatalFailure()) return;

  const test::RgbaPicture picture(png);
  ASSERT_NE(picture.pixels, nullptr);
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  // Regions sit inside the tiles with margins: 40..920 and 1000..1880 wide, 310..770 high.
  EXPECT_GT(picture.brightness(40, 310, 920, 770), 150.0) << "left tile";
  EXPECT_GT(picture.brightness(1000, 310, 1880, 770), 150.0) << "right tile";
  // Rows 0..260 end above the tiles' top at 270; columns 958..962 straddle their shared edge at
  // 960.
  EXPECT_LT(picture.brightness(0, 0, 1920, 260), 5.0) << "above the tiles: black";
  EXPECT_LT(picture.brightness(958, 300, 962, 780), 5.0) << "the 4 columns between the tiles: black";
}

}  // namespace
}  // namespace ovrex::output
