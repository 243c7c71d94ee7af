// A receiver that cannot be made (the runtime refuses it, the process is out of descriptors) is
// tried again at a steady pace by each of its owners, the program outputs' receivers and the
// viewers alike, and each run of failures is written to the log once. Through the real loopback
// runtime, its receiver creation made to fail, with the engine's clock stepped by hand.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "engine_fixture.h"

namespace ovrex::core::test {
namespace {

constexpr const char* kCreateFailed = "Failed to create NDI receiver\n";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ReceiverRetry : public EngineTest {
 protected:
  // The engine on a database holding the launchpad "Pad" (active, 2x2) showing `source` first.
  std::unique_ptr<MultiviewerApp> app_showing(const std::string& source) {
    {
      auto database = db();
      config::MultiviewerConfig cfg = config::MultiviewerConfig::load(database).value();
      for (const auto& pad : database.load_launchpads().value()) EXPECT_TRUE(database.delete_launchpad(pad.name));
      EXPECT_TRUE(database.save_launchpad("Pad", "2x2", {source}));
      cfg.last_active_launchpad = "Pad";
      EXPECT_TRUE(database.save_config(cfg));
    }
    auto app = make_app();
    app->launchpad_overview_open = false;
    return app;
  }
  static std::uint64_t creates() { return tc::call_count(tc::Call::RecvCreate); }
  // The output driver's pass alone, `after` later on the engine's clock.
  void output_pass(MultiviewerApp& app, std::chrono::nanoseconds after = {}) {
    clock.advance(after);
    app.update_launchpad_output_bridges(clock.now());
  }
};

TEST_F(ReceiverRetry, AnOutputSourceThatCannotBeMadeIsTriedEveryTwoSecondsWithOneLinePerRunOfFailures) {
  TestSender alpha("Alpha", std::nullopt, TestSender::Sends::Nothing);
  auto app = app_showing(alpha.full_name());
  discover(*app);
  tc::set_create_fails(tc::Kind::Receiver, true);
  ::testing::internal::CaptureStderr();
  const std::uint64_t before = creates();
  output_pass(*app);
  EXPECT_EQ(creates(), before + 1);
  // The passes of the next two seconds (the headless loop's 33 ms, the window's frames) make none.
  for (int pass = 0; pass < 60; ++pass) output_pass(*app, 33ms);  // 1.98 s
  output_pass(*app, 19ms);                                        // 1.999 s
  EXPECT_EQ(creates(), before + 1) << "no second attempt before 2 s";
  output_pass(*app, 1ms);
  EXPECT_EQ(creates(), before + 2) << "one at 2 s";
  output_pass(*app, 1s);
  output_pass(*app, 1s);
  EXPECT_EQ(creates(), before + 3) << "and one every 2 s from the last";
  EXPECT_TRUE(app->output_sources.empty());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, kCreateFailed), 1u) << "one line for the run of failures:\n" << log;

  // Receivers can be made again: the next attempt, at its time, makes it.
  tc::set_create_fails(tc::Kind::Receiver, false);
  ::testing::internal::CaptureStderr();
  output_pass(*app, 1999ms);
  EXPECT_TRUE(app->output_sources.empty());
  output_pass(*app, 1ms);
  ASSERT_EQ(app->output_sources.size(), 1u);
  EXPECT_EQ(app->output_sources[0].name, alpha.full_name());
  EXPECT_EQ(receivers(*app), 1u);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, kCreateFailed), 0u) << log;
  EXPECT_THAT(log, ::testing::HasSubstr("attach NEW key=")) << "the success is written as ever";

  // A new failure after that success is tried at once and opens a new run with its own line.
  app->force_refresh_launchpad_output_sources();  // the receiver goes
  ASSERT_EQ(receivers(*app), 0u);
  tc::set_create_fails(tc::Kind::Receiver, true);
  ::testing::internal::CaptureStderr();
  const std::uint64_t again = creates();
  output_pass(*app);
  EXPECT_EQ(creates(), again + 1);
  output_pass(*app, 2s);
  EXPECT_EQ(creates(), again + 2);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, kCreateFailed), 1u) << log;
}

TEST_F(ReceiverRetry, EachFailingSourceHasItsOwnPaceAndANameNoLongerShownStartsAfresh) {
  TestSender alpha("Alpha", std::nullopt, TestSender::Sends::Nothing);
  TestSender bravo("Bravo", std::nullopt, TestSender::Sends::Nothing);
  auto app = app_showing(alpha.full_name());
  discover(*app);
  tc::set_create_fails(tc::Kind::Receiver, true);
  ::testing::internal::CaptureStderr();
  const std::uint64_t before = creates();
  output_pass(*app);
  // One second later the launchpad shows Bravo as well: tried at once, beside Alpha's wait.
  ASSERT_TRUE(db().save_launchpad("Pad", "2x2", {alpha.full_name(), bravo.full_name()}));
  output_pass(*app, 1s);
  EXPECT_EQ(creates(), before + 2);
  output_pass(*app, 1s);
  EXPECT_EQ(creates(), before + 3) << "Alpha's turn, 2 s after its failure";
  output_pass(*app, 1s);
  EXPECT_EQ(creates(), before + 4) << "Bravo's turn";
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, kCreateFailed), 2u) << "one line for each source's run:\n" << log;

  // Alpha leaves the launchpad and comes back at once: a new run, tried and written at once.
  ASSERT_TRUE(db().save_launchpad("Pad", "2x2", {std::nullopt, bravo.full_name()}));
  output_pass(*app, 100ms);
  ASSERT_TRUE(db().save_launchpad("Pad", "2x2", {alpha.full_name(), bravo.full_name()}));
  ::testing::internal::CaptureStderr();
  const std::uint64_t back = creates();
  output_pass(*app, 100ms);
  EXPECT_EQ(creates(), back + 1);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, kCreateFailed), 1u) << log;
}

// The viewer showing the same source tries at its own pace beside the output's receiver; its run
// of failures gives its own line once, and the receiver's line once, however many tries it makes.
TEST_F(ReceiverRetry, AViewerWhoseReceiverCannotBeMadeWritesItsRunOfFailuresOnce) {
  TestSender alpha("Alpha", std::nullopt, TestSender::Sends::Nothing);
  auto app = app_showing(alpha.full_name());
  tc::set_create_fails(tc::Kind::Receiver, true);
  ::testing::internal::CaptureStderr();
  discover(*app);
  const std::uint64_t before = creates();
  app->run_frame_duties();
  EXPECT_EQ(creates(), before + 2) << "the viewer and the program output each try";
  for (int step = 0; step < 8; ++step) {
    clock.advance(1s);
    app->run_frame_duties();
  }
  EXPECT_EQ(creates(), before + 2 + 2 * 4) << "each of them every 2 s";
  EXPECT_EQ(app->viewers[0].media_key, std::nullopt);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, "Failed to connect viewer 0 to source\n"), 1u) << log;
  EXPECT_EQ(count_of(log, kCreateFailed), 2u) << "once for each owner's run:\n" << log;

  tc::set_create_fails(tc::Kind::Receiver, false);
  clock.advance(2s);
  app->run_frame_duties();
  EXPECT_TRUE(app->viewers[0].media_key.has_value());
  ASSERT_EQ(app->output_sources.size(), 1u);
  EXPECT_EQ(app->output_sources[0].key, app->viewers[0].media_key) << "one receiver for both";
  EXPECT_EQ(receivers(*app), 1u);
}

}  // namespace
}  // namespace ovrex::core::test
