// The output compositor thread: pacing, and the ways it ends.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/worker_pool.h"
#include "output/compositor_thread.h"
#include "output_fakes.h"
#include "support/wait.h"
#include "support/thread_names.h"

namespace ovrex::output::test {
namespace {

using namespace std::chrono_literals;

using ovrex::test::thread_named;

// Waits by moving a manual clock to the time asked (or, with `short_by`, that much before it, as
// a sleep that ends early), noting each time asked.
class ManualWait final : public CompositorWait {
 public:
  explicit ManualWait(ManualClock& clock, std::chrono::nanoseconds short_by = {}) : clock_(clock), short_by_(short_by) {}
  void sleep_until(Clock::time_point deadline) override {
    asked.push_back(deadline);
    const auto target = asked.size() % 2 == 1 ? deadline - short_by_ : deadline;
    if (target > clock_.now()) clock_.advance(target - clock_.now());
  }
  std::vector<Clock::time_point> asked;

 private:
  ManualClock& clock_;
  std::chrono::nanoseconds short_by_;
};

// An encoder that notes the clock at every picture and stops the loop after `limit` pictures.
struct TickRecorder final : MediaOutputEncoder {
  TickRecorder(const ManualClock& clock, std::atomic<bool>& stop_loop, std::size_t limit)
      : clock(clock), stop_loop(stop_loop), limit(limit) {}
  Status start() override { return Status::success(); }
  void stop() override {}
  std::string_view _name() const override { return "ticks"; }
  void send_video(const OutputVideoFrame&) override {
    ticks.push_back(clock.now());
    if (ticks.size() >= limit) stop_loop.store(true);
  }
  void send_audio(const OutputAudioFrame&) override {}
  const ManualClock& clock;
  std::atomic<bool>& stop_loop;
  std::size_t limit;
  std::vector<Clock::time_point> ticks;
};

CompositorInput input_with_bridge(std::uint32_t fps, SharedOutputBridge bridge) {
  CompositorInput input;
  input.fps = fps;
  CompositorBridgeSlot slot;
  slot.launchpad = "Pad";
  slot.bridge = std::move(bridge);
  input.bridges.push_back(std::move(slot));
  return input;
}

// An enabled bridge at `fps` whose one encoder is `encoder` (started at once).
SharedOutputBridge enabled_bridge(std::uint32_t fps, std::unique_ptr<MediaOutputEncoder> encoder) {
  auto bridge = std::make_shared<PoisonMutex<OutputBridge>>(MediaOutputSettings{"P", fps}, config::OutputTargets{});
  auto b = bridge->lock();
  b->encoders.clear();
  b->encoders.push_back(std::move(encoder));
  b->start_gates.assign(1, EncoderStartGate{});
  b->enabled = true;
  return bridge;
}

TEST(CompositorPacing, DeadlinesStayOnTheOutputClockAndALongStallGivesUpAllButTheLastOwedTicks) {
  CompositorPacing pacing;
  pacing.deadline = Clock::time_point(10s);
  struct Late {
    std::chrono::milliseconds now;  // after the deadline of 10 s
    std::chrono::milliseconds next;
  };
  // On time, late by less than a tick, late by a few ticks (each owed tick follows at once), and
  // stalled for a second: the deadline moves on by whole ticks to two ticks before now.
  for (const Late& c : {Late{0ms, 40ms}, Late{30ms, 40ms}, Late{110ms, 40ms}, Late{130ms, 80ms}, Late{200ms, 120ms},
                        Late{1000ms, 920ms}, Late{1010ms, 960ms}}) {
    EXPECT_EQ(pacing.next_deadline(Clock::time_point(10s) + c.now), Clock::time_point(10s) + c.next) << c.now.count();
  }
  struct Case {
    std::uint32_t fps;
    std::chrono::microseconds interval;
  };
  for (const Case& c : {Case{0, 1s}, Case{1, 1s}, Case{25, 40'000us}, Case{30, 33'333us}, Case{60, 16'666us}}) {
    pacing.set_fps(c.fps);
    EXPECT_EQ(pacing.interval, c.interval) << c.fps;
  }
}

TEST(CompositorLoop, FpsZeroAndOneGiveOneTickASecond) {
  for (std::uint32_t fps : {0u, 1u}) {
    ManualClock clock;
    ManualWait wait(clock);
    std::atomic<bool> stop{false};
    auto recorder = std::make_unique<TickRecorder>(clock, stop, 5);
    TickRecorder* ticks = recorder.get();
    const SharedOutputBridge bridge = enabled_bridge(1, std::move(recorder));
    auto input = std::make_shared<PoisonMutex<CompositorInput>>(input_with_bridge(fps, bridge));
    Compositor compositor(false);
    const Clock::time_point start = clock.now();
    compositor_loop(stop, input, compositor, clock, wait);
    ASSERT_EQ(ticks->ticks.size(), 5u);
    // The first tick at once; the second still at the starting rate of 25 (40 ms later), since a
    // new rate takes effect one tick later; then one a second.
    EXPECT_EQ(ticks->ticks[0], start);
    EXPECT_EQ(ticks->ticks[1] - ticks->ticks[0], 40ms) << fps;
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(ticks->ticks[i] - ticks->ticks[i - 1], 1s) << fps;
  }
}

// Waits like ManualWait, but the wait numbered `late_at` (from 0) ends `late_by` after its time.
class LateWait final : public CompositorWait {
 public:
  LateWait(ManualClock& clock, std::size_t late_at, std::chrono::nanoseconds late_by)
      : clock_(clock), late_at_(late_at), late_by_(late_by) {}
  void sleep_until(Clock::time_point deadline) override {
    const auto target = calls_++ == late_at_ ? deadline + late_by_ : deadline;
    if (target > clock_.now()) clock_.advance(target - clock_.now());
  }

 private:
  ManualClock& clock_;
  std::size_t late_at_;
  std::chrono::nanoseconds late_by_;
  std::size_t calls_ = 0;
};

// A wake that comes late composes at once and the ticks it made late follow at once, so the
// output still has one picture per tick of its clock; after a stall only the last few owed
// ticks are composed, and the following ones keep to the same clock.
TEST(CompositorLoop, ALateWakeLosesNoTickAndKeepsTheOutputClock) {
  struct Case {
    std::chrono::milliseconds late_by;
    std::vector<std::chrono::milliseconds> ticks;  // since the start, 25 fps
  };
  const std::vector<Case> cases = {
      {100ms, {0ms, 40ms, 180ms, 180ms, 180ms, 200ms, 240ms}},
      {1000ms, {0ms, 40ms, 1080ms, 1080ms, 1080ms, 1080ms, 1120ms, 1160ms}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    LateWait wait(clock, 1, c.late_by);  // the wait for the third tick
    std::atomic<bool> stop{false};
    auto recorder = std::make_unique<TickRecorder>(clock, stop, c.ticks.size());
    TickRecorder* ticks = recorder.get();
    const SharedOutputBridge bridge = enabled_bridge(25, std::move(recorder));
    auto input = std::make_shared<PoisonMutex<CompositorInput>>(input_with_bridge(25, bridge));
    Compositor compositor(false);
    const Clock::time_point start = clock.now();
    compositor_loop(stop, input, compositor, clock, wait);
    ASSERT_EQ(ticks->ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(ticks->ticks[i] - start, c.ticks[i]) << c.late_by.count() << " ms late, tick " << i;
    }
  }
}

// Between ticks the loop sleeps once until the next tick's time, and again only when woken early:
// no steps of its own towards the deadline, no spinning.
TEST(CompositorLoop, WaitsForEachTickWithOneSleepUntilItsTime) {
  for (const std::chrono::nanoseconds short_by : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(300us)}) {
    ManualClock clock;
    ManualWait wait(clock, short_by);
    std::atomic<bool> stop{false};
    auto recorder = std::make_unique<TickRecorder>(clock, stop, 4);
    TickRecorder* ticks = recorder.get();
    const SharedOutputBridge bridge = enabled_bridge(60, std::move(recorder));
    auto input = std::make_shared<PoisonMutex<CompositorInput>>(input_with_bridge(60, bridge));
    Compositor compositor(false);
    compositor_loop(stop, input, compositor, clock, wait);
    ASSERT_EQ(ticks->ticks.size(), 4u);
    // Every wait asks for the time of the tick that follows it: once, or twice after an early end.
    const std::size_t per_tick = short_by.count() == 0 ? 1 : 2;
    ASSERT_EQ(wait.asked.size(), 3 * per_tick);
    for (std::size_t i = 0; i < wait.asked.size(); ++i) {
      EXPECT_EQ(wait.asked[i], ticks->ticks[1 + i / per_tick]) << i;
    }
    EXPECT_EQ(ticks->ticks[1] - ticks->ticks[0], 40ms);
    EXPECT_EQ(ticks->ticks[2] - ticks->ticks[1], 16'666us);
    EXPECT_EQ(ticks->ticks[3] - ticks->ticks[2], 16'666us);
  }
}

TEST(CompositorThread, StoppingTwiceAndStoppingAnEndedThreadReturnAtOnce) {
  CompositorThread thread = CompositorThread::start(CompositorInput{});
  EXPECT_TRUE(ovrex::test::eventually([] { return thread_named("output-composit"); }));
  thread.stop();
  EXPECT_FALSE(thread.handle);
  thread.stop();  // only sets the flags again
  EXPECT_TRUE(thread.input->lock()->stop);

  CompositorThread poisoned = CompositorThread::start(CompositorInput{});
  poisoned.input->poison_for_test();
  EXPECT_TRUE(ovrex::test::eventually([] { return !thread_named("output-composit"); }));
  poisoned.stop();
  EXPECT_FALSE(poisoned.input->lock()->stop) << "a poisoned input is left as it is";
}

TEST(CompositorThread, TheInputsStopAloneEndsTheThread) {
  CompositorThread thread = CompositorThread::start(CompositorInput{});
  EXPECT_TRUE(ovrex::test::eventually([] { return thread_named("output-composit"); }));
  thread.input->lock()->stop = true;
  EXPECT_TRUE(ovrex::test::eventually([] { return !thread_named("output-composit"); }));
  EXPECT_FALSE(thread.stop_flag->load());
}

TEST(CompositorThread, ComposesWhatTheDriverPutsIntoTheInputAndPreviewsIt) {
  CompositorThread thread = CompositorThread::start(CompositorInput{});
  auto log = std::make_shared<EncoderLog>();
  const SharedOutputBridge bridge = enabled_bridge(60, std::make_unique<FakeEncoder>(log));
  CompositorInput next = input_with_bridge(60, bridge);
  next.bridges[0].copy_preview = true;
  next.bridges[0].preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>();
  const SharedPreview preview = next.bridges[0].preview;
  {
    auto input = thread.input->lock();
    input->bridges = next.bridges;
    input->fps = 60;
  }
  EXPECT_TRUE(ovrex::test::eventually([&] {
    std::lock_guard lock(log->mutex);
    return log->videos.size() >= 3;
  }));
  EXPECT_TRUE(ovrex::test::eventually([&] { return preview->lock()->size() == kCanvasSamples; }));
  thread.stop();
}

// Notes, at every picture, whether parallel work asked for on the sending thread runs on it alone.
struct InlineProbe final : MediaOutputEncoder {
  Status start() override { return Status::success(); }
  void stop() override {}
  std::string_view _name() const override { return "probe"; }
  void send_video(const OutputVideoFrame&) override {
    std::lock_guard lock(mutex);
    inline_work.push_back(parallel_work_runs_inline());
  }
  void send_audio(const OutputAudioFrame&) override {}
  std::mutex mutex;
  std::vector<bool> inline_work;
};

TEST(CompositorThread, TicksRunOnTheCompositorThreadAloneNotOnTheSharedPool) {
  EXPECT_FALSE(parallel_work_runs_inline()) << "a test thread hands parallel work to the pool";
  CompositorThread thread = CompositorThread::start(CompositorInput{});
  auto probe = std::make_unique<InlineProbe>();
  InlineProbe& seen = *probe;
  const SharedOutputBridge bridge = enabled_bridge(60, std::move(probe));
  {
    auto input = thread.input->lock();
    input->bridges = input_with_bridge(60, bridge).bridges;
    input->fps = 60;
  }
  EXPECT_TRUE(ovrex::test::eventually([&] {
    std::lock_guard lock(seen.mutex);
    return seen.inline_work.size() >= 2;
  }));
  thread.stop();
  std::lock_guard lock(seen.mutex);
  for (bool alone : seen.inline_work) EXPECT_TRUE(alone);
}

}  // namespace
}  // namespace ovrex::output::test
