// A launchpad's program output seen from other processes: two test sources published by one
// process, the engine's output driver sending the launchpad "Pad" as NDI, and the test source
// program's receive mode taking it in a third process.

#include <gtest/gtest.h>


#include "../core/engine_fixture.h"
#include "config/multiviewer_config.h"
#include "received_program.h"
#include "support/process.h"

namespace ovrex::core::test {
namespace {

// Uses the fixture's tmp, db, make_app, clock, discover, slot_of and published_name as given by
// EngineTest; this class adds nothing of its own.
class LaunchpadOutputE2E : public EngineTest {};

TEST_F(LaunchpadOutputE2E, ALaunchpadWithNdiOutputOnIsReceivedElsewhereAndGoesWhenDisabled) {
  // Both child processes get this folder as NDI_LOOPBACK_DIR, so the cameras and the receiver meet
  // at the same rendezvous.
  const std::string rendezvous = (tmp / "rendezvous").string();
  ovrex::test::ProcessOptions publish;
  publish.args = {"Left Cam", "Right Cam", "--width", "640", "--height", "360", "--fps", "30", "--duration", "3600"};
  publish.env = ovrex::test::base_env({{"NDI_LOOPBACK_DIR", rendezvous}});
  ovrex::test::ChildProcess cameras(NDI_TEST_SOURCE_EXE, publish);
  // These full names are what the launchpad stores as its sources, so discovery can match them.
  const std::string left = published_name("Left Cam"), right = published_name("Right Cam");
  {
    auto database = db();
    config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
    // Every existing launchpad is deleted first, so "Pad" is the only one in the database when the
    // app loads it.
    for (const auto& pad : database.load_launchpads().value()) ASSERT_TRUE(database.delete_launchpad(pad.name));
    // Two sources in a 2x2 grid fill the top two boxes and leave the bottom two empty, which the
    // brightness checks below rely on.
    ASSERT_TRUE(database.save_launchpad("Pad", "2x2", {left, right}));
    cfg.last_active_launchpad = "Pad";
    ASSERT_TRUE(database.save_config(cfg));
  }
  // The launchpad and its config must be saved before this call, because the app reads them from
  // the database as it is made.
  auto app = make_app(false);
  app->launchpad_overview_open = false;
  // The spaces and the launchpad name combine into "Ovrex - Pad", the name the receiver asks for
  // below.
  app->config.output_name = " Ovrex ";
  app->config.output_fps = 25;
  app->config.output_launchpads_enabled = true;
  EXPECT_TRUE(app->toggle_launchpad_ndi_output("Pad"));
  // Both cameras must be found before the receiver starts, so the frames it takes already show
  // them.
  ASSERT_TRUE(eventually(
      [&] {
        discover(*app);
        return slot_of(*app, "Left Cam") && slot_of(*app, "Right Cam");
      }));

  const auto png = tmp / "pad.png";
  ovrex::test::ProcessOptions receive;
  receive.args = {"--receive", "Ovrex - Pad", "--frames", std::to_string(ovrex::test::kProgramFramesToReceive), "--png",
                  png.string(), "--timeout", ovrex::test::hang_timeout_ms()};
  receive.env = ovrex::test::base_env({{"NDI_LOOPBACK_DIR", rendezvous}});
  ovrex::test::ChildProcess receiver(NDI_TEST_SOURCE_EXE, receive);
  // The main loop: one driver pass every 20 ms until the receiver has its frames (or has given
  // up after its own time-out).
  const auto until = std::chrono::steady_clock::now() + 2 * ovrex::test::kHangTimeout;
  // The receiver prints a line with "fps" once it has its frames; the bound of twice the hang
  // time-out leaves room for the receiver's own time-out to end it first.
  while (receiver.out_so_far().find("fps") == std::string::npos && std::chrono::steady_clock::now() < until) {
    // The output is only driven by these passes; without them no frame is sent.
    app->update_launchpad_output_bridges(clock.now());
    std::this_thread::sleep_for(20ms);
  }
  const ovrex::test::ProcessResult result = receiver.wait(ovrex::test::kProcessTimeout);
  ovrex::test::expect_full_hd_sent_at_25_fps(result);
  // After a fatal failure in the helper the PNG may not exist, so nothing more is checked.
  if (HasFatalFailure()) return;

  const ovrex::test::RgbaPicture picture(png);
  ASSERT_NE(picture.pixels, nullptr);
  ASSERT_EQ(picture.width, 1920);
  ASSERT_EQ(picture.height, 1080);
  // Full HD in a 2x2 grid gives 960x540 boxes: x 100–860, y 100–440 lies inside box 1 with
  // margins, x 1060–1820 inside box 2, and y 640–980 spans both empty bottom boxes.
  const double top_left = picture.brightness(100, 100, 860, 440);
  const double top_right = picture.brightness(1060, 100, 1820, 440);
  const double bottom = picture.brightness(100, 640, 1820, 980);
  EXPECT_GT(top_left, 100.0) << "Left Cam in box 1";
  EXPECT_GT(top_right, 100.0) << "Right Cam in box 2";
  EXPECT_LT(bottom, top_left / 2) << "the boxes without a source show no camera";

  const auto listed = [&] {
    ovrex::test::ProcessOptions list;
    list.args = {"--list", "--wait", "200"};
    list.env = ovrex::test::base_env({{"NDI_LOOPBACK_DIR", rendezvous}});
    return ovrex::test::run_process(NDI_TEST_SOURCE_EXE, list).out;
  };
  EXPECT_NE(listed().find(published_name("Ovrex - Pad")), std::string::npos);
  // Disabling must remove the sender within a single driver pass, so exactly one update runs
  // before the second listing.
  EXPECT_TRUE(app->toggle_launchpad_disabled("Pad"));
  app->update_launchpad_output_bridges(clock.now());
  EXPECT_EQ(listed().find(published_name("Ovrex - Pad")), std::string::npos) << "gone within one pass";
}

}  // namespace
}  // namespace ovrex::core::test
