// How often a receiver dials a source that keeps breaking its connections: the wait doubles from
// 50 ms up to 3.2 s and starts again after a frame. The waits run on a simulated clock, so ten
// seconds of redialling take no real time.

#include <chrono>

#include "loopback_fixture.h"
#include "redial_backoff.h"
#include "support/hostile_source.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;
using ovrex::test::Bytes;
using ovrex::test::good_video_message;
using ovrex::test::HostileSource;
using Waits = std::vector<std::chrono::milliseconds>;
namespace tc = ndi_loopback::test;

// Nine calls with no reset walk the whole ladder: 50 ms doubled six times reaches 3200 ms, and the
// last two calls stay there. After reset the next wait is 50 ms again and doubling resumes.
TEST(RedialBackoff, DoublesUpToItsLongestWaitAndStartsAgainAfterAFrame) {
  ndi_loopback::RedialBackoff backoff;
  Waits waits;
  for (int i = 0; i < 9; ++i) waits.push_back(backoff.next());
  EXPECT_EQ(waits, (Waits{50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 3200ms, 3200ms}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), 50ms);
  EXPECT_EQ(backoff.next(), 100ms);
}

class Redial : public LoopbackTest {
 protected:
  static ReceiverPtr receiver_of(const HostileSource& source) {
    NDIlib_source_t where{source.name().c_str(), source.url().c_str()};
    return make_receiver(where);
  }
};

// Each case gets a fresh 10 s simulated clock and a source that breaks every connection. One sends
// a video message whose first byte has every bit flipped; the other closes right after the
// welcome.
TEST_F(Redial, ASourceThatBreaksEveryConnectionIsDialledNineTimesInTenSeconds) {
  Bytes wrong_magic = good_video_message(8, 2, 1, 0);
  wrong_magic[0] ^= 0xFF;
  struct BreakCase {
    const char* what;
    HostileSource::Script script;
  };
  const std::vector<BreakCase> cases{
      {"a wrong magic number", {wrong_magic, true}},
      {"closed after the welcome", {Bytes{}, false}},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.what);
    tc::set_simulated_redial_clock(10s);
    HostileSource source("HOSTILE (breaks)", {c.script});
    auto receiver = receiver_of(source);
    ASSERT_TRUE(eventually([] { return tc::simulated_redial_time_used_up(); }));
    // Dials at 0, 50, 150, 350, 750, 1550, 3150, 6350 and 9550 ms; the next would be at 12750.
    EXPECT_EQ(tc::simulated_redial_waits(), (Waits{50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 3200ms}));
    // Nine connections are the first dial plus one after each of the eight waits.
    EXPECT_EQ(source.connections(), 9);
    receiver.reset();
    // Going back to the real clock after each case keeps the next case, and later tests, from
    // running on this case's spent budget.
    tc::set_simulated_redial_clock(std::nullopt);
  }
}

// A frame resets the backoff, so every wait is 50 ms. Twenty waits fill the 1 s clock, and the
// dials are the first plus one after each wait, 21 in all.
TEST_F(Redial, ASourceThatSendsAFrameBeforeBreakingIsDialledAgainAfterTheShortestWait) {
  tc::set_simulated_redial_clock(1s);
  HostileSource source("HOSTILE (frame, then breaks)", {{good_video_message(8, 2, 0x42, 0), false}});
  auto receiver = receiver_of(source);
  ASSERT_TRUE(eventually([] { return tc::simulated_redial_time_used_up(); }));
  EXPECT_EQ(tc::simulated_redial_waits(), Waits(20, 50ms));
  EXPECT_EQ(source.connections(), 21);
}

TEST_F(Redial, ASourceThatIsNotThereIsDialledLessAndLessOften) {
  tc::set_simulated_redial_clock(10s);
  // Every dial to this address fails, so the waits grow just as for a source that accepts and then
  // breaks.
  NDIlib_source_t nowhere{"NOWHERE (gone)", "127.0.0.1:1"};
  auto receiver = make_receiver(nowhere);
  ASSERT_TRUE(eventually([] { return tc::simulated_redial_time_used_up(); }));
  EXPECT_EQ(tc::simulated_redial_waits(), (Waits{50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 3200ms}));
}

}  // namespace
}  // namespace ndi_runtime_test
