// The program output end to end: two test sources in another process, received here, composed
// side by side by the compositor thread into an output bridge's NDI sender, and received again
// by the test source program in a third process at the output rate.

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_config.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "output/compositor_thread.h"
#include "support/fake_host.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::output {
namespace {

using namespace std::chrono_literals;

config::ViewerBox box(float x, float y, float w, float h, std::uint64_t viewer) {
  config::ViewerBox b;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  b.viewer_number = viewer;
  return b;
}

// Mean of R + G + B over a rectangle of an 8-bit RGBA picture.
double brightness(const unsigned char* pixels, int width, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = pixels + 4 * (static_cast<std::size_t>(y) * width + x);
      sum += p[0] + p[1] + p[2];
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

TEST(CompositorE2E, TwoSourcesComposedIntoTheNdiOutputReachAnotherProcessAtTheOutputRate) {
  test::TempDir tmp;
  const auto rendezvous = tmp / "rendezvous";
  ::setenv("NDI_LOOPBACK_DIR", rendezvous.c_str(), 1);
  test::FakeHost fake;
  fake.env["HOME"] = (tmp / "home").string();
  fake.env["NDI_CONFIG_DIR"] = (tmp / "ndi").string();
  ScopedHostSeams seams(fake.seams());
  ndi::ScopedNdiSystemConfigPath system_file(tmp / "etc/ndi-config.v1.json");

  test::ProcessOptions publish;
  publish.args = {"Left Cam", "Right Cam", "--width", "640", "--height", "360", "--fps", "30", "--fourcc", "BGRA",
                  "--duration", "60"};
  publish.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous.string()}});
  test::ChildProcess sources(NDI_TEST_SOURCE_EXE, publish);

  ::testing::internal::CaptureStderr();
  std::optional<ndi::NdiFinder> finder = ndi::NdiFinder::create();
  ASSERT_TRUE(finder);
  std::optional<ndi::NdiSource> left, right;
  ASSERT_TRUE(test::eventually(
      [&] {
        for (const ndi::NdiSource& s : finder->wait_for_sources()) {
          if (s.name == ndi_loopback::test::host_label() + " (Left Cam)") left = s;
          if (s.name == ndi_loopback::test::host_label() + " (Right Cam)") right = s;
        }
        return left && right;
      },
      10s));

  ndi::MediaEngine engine;
  const std::uint32_t flags = ndi::attach_flags(false, NDIlib_recv_color_format_BGRX_BGRA, 0);
  auto left_rx = engine.attach("url::" + left->url, *left, flags);
  auto right_rx = engine.attach("url::" + right->url, *right, flags);
  ASSERT_TRUE(left_rx && right_rx);
  ASSERT_TRUE(test::eventually([&] { return (*left_rx)->frame_count > 0 && (*right_rx)->frame_count > 0; }, 10s));

  auto bridge = std::make_shared<PoisonMutex<OutputBridge>>(MediaOutputSettings{"Mosaic", 25}, config::OutputTargets{});
  {
    auto b = bridge->lock();
    b->enabled = true;
    b->tick(std::nullopt, std::nullopt);  // starts the NDI sender
  }
  CompositorInput input;
  input.fps = 25;
  input.sources.push_back(CompositorSourceSlot::from_media_source(left->name, *left_rx, 30.0f));
  input.sources.push_back(CompositorSourceSlot::from_media_source(right->name, *right_rx, 30.0f));
  CompositorBridgeSlot slot;
  slot.launchpad = "Mosaic";
  slot.layout_key = "Side by side";
  slot.boxes = {box(0.0f, 0.25f, 0.5f, 0.5f, 1), box(0.5f, 0.25f, 0.5f, 0.5f, 2)};
  slot.viewer_sources = {left->name, right->name};
  slot.bridge = bridge;
  input.bridges.push_back(slot);
  CompositorThread compositor = CompositorThread::start(std::move(input));

  const auto png = tmp / "mosaic.png";
  test::ProcessOptions receive;
  receive.args = {"--receive", "Mosaic", "--frames", "50", "--png", png.string(), "--timeout", "30000"};
  receive.env = test::base_env({{"NDI_LOOPBACK_DIR", rendezvous.string()}});
  const test::ProcessResult result = test::run_process(NDI_TEST_SOURCE_EXE, receive);
  compositor.stop();
  ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  int w = 0, h = 0;
  double fps = 0;
  ASSERT_EQ(std::sscanf(result.out.c_str(), "%dx%d UYVY %lf fps", &w, &h, &fps), 3) << result.out;
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  // The output's 25 fps, not the sources' 30: a loaded machine may make ticks late (a late tick
  // is never caught up), never early.
  EXPECT_GT(fps, 18.0) << result.out;
  EXPECT_LT(fps, 28.0) << result.out;

  int pw = 0, ph = 0, channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &pw, &ph, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(pw, 1920);
  ASSERT_EQ(ph, 1080);
  EXPECT_GT(brightness(pixels, pw, 40, 310, 920, 770), 150.0) << "left tile";
  EXPECT_GT(brightness(pixels, pw, 1000, 310, 1880, 770), 150.0) << "right tile";
  EXPECT_LT(brightness(pixels, pw, 0, 0, 1920, 260), 5.0) << "above the tiles: black";
  EXPECT_LT(brightness(pixels, pw, 958, 300, 962, 780), 5.0) << "the 4 columns between the tiles: black";
  stbi_image_free(pixels);
}

}  // namespace
}  // namespace ovrex::output
