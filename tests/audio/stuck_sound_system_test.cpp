// A sound system that stops answering: a device whose close never finishes, a start that never
// returns, an enumeration that hangs. The owner goes on after a bounded wait, with one line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "audio/audio_chain.h"
#include "audio/bounded_backend.h"
#include "audio/fake_audio_backend.h"
#include "audio_test_util.h"

namespace ovrex::audio {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::output_device;
using test::settle;
using ::testing::HasSubstr;

class StuckSoundSystem : public ::testing::Test {
 protected:
  std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
  ManualClock clock;

  void SetUp() override {
    backend->add_device(output_device("Speakers"));
    backend->set_default_output("Speakers");
  }
  // What the test held is let go, so the threads left behind end before the process does.
  void TearDown() override {
    backend->release_closes();
    backend->release_builds();
    backend->release_enumeration();
  }
};

TEST_F(StuckSoundSystem, ADeviceCloseThatNeverFinishesIsLeftBehindWithOneLine) {
  AudioChain chain(AudioChainConfig{}, backend, clock);
  ASSERT_TRUE(settle(chain).ok());
  ASSERT_TRUE(chain.has_stream());
  backend->hold_closes();
  ::testing::internal::CaptureStderr();
  chain.disable_output();  // returns although the close never ends
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(chain.has_stream());
  EXPECT_EQ(chain.device_rate(), 0u);
  EXPECT_EQ(backend->closes_started(), 1u) << "the close was begun";
  EXPECT_FALSE(backend->last_stream()->dropped()) << "and has not finished";
  EXPECT_THAT(err, HasSubstr("Audio output: the device did not close within 3000 ms"));
}

TEST_F(StuckSoundSystem, AQuickCloseIsWaitedForAndWritesNothing) {
  AudioChain chain(AudioChainConfig{}, backend, clock);
  ASSERT_TRUE(settle(chain).ok());
  ::testing::internal::CaptureStderr();
  chain.disable_output();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(backend->last_stream()->dropped()) << "closed before disable_output returned";
}

TEST_F(StuckSoundSystem, AChainWhoseStartNeverReturnsCanStillBeDropped) {
  backend->hold_builds();
  auto chain = std::make_unique<AudioChain>(AudioChainConfig{}, backend, clock);
  ASSERT_TRUE(chain->ensure_stream().ok());
  ASSERT_TRUE(chain->start_pending());
  ::testing::internal::CaptureStderr();
  chain.reset();  // returns although the start thread is still held
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("a device start did not finish"));
}

TEST_F(StuckSoundSystem, AnEnumerationThatHangsIsGivenUpOnceAndLaterOnesFailAtOnce) {
  BoundedAudioBackend bounded(backend, 50ms);
  ASSERT_TRUE(bounded.devices().ok()) << "an answering system is passed through";
  ASSERT_TRUE(bounded.default_output_device());
  backend->hold_enumeration();
  ::testing::internal::CaptureStderr();
  auto first = bounded.devices();
  EXPECT_FALSE(first.ok());
  EXPECT_TRUE(bounded.gave_up());
  // The inner system is still held: these can only return because they no longer ask it.
  EXPECT_FALSE(bounded.devices().ok());
  EXPECT_EQ(bounded.default_output_device(), nullptr);
  EXPECT_TRUE(list_output_devices(bounded).empty());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Audio: the sound system did not answer within 50 ms; going on without local audio\n");
}

TEST_F(StuckSoundSystem, AChainOnAHungSystemReportsNoDeviceInsteadOfWaiting) {
  auto bounded = std::make_shared<BoundedAudioBackend>(backend, 50ms);
  backend->hold_enumeration();
  ::testing::internal::CaptureStderr();
  AudioChain chain(AudioChainConfig{}, bounded, clock);
  const Status status = settle(chain);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(chain.has_stream());
  EXPECT_FALSE(chain.start_pending());
}

}  // namespace
}  // namespace ovrex::audio
