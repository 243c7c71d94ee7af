// When a shown source counts as offline: 5 whole seconds after the offline bookkeeping first saw
// it offline.

#include "core/source_offline.h"

#include <gtest/gtest.h>

namespace ovrex::core {
namespace {

using namespace std::chrono_literals;

TEST(SourceOffline, ASourceCountsAsOfflineFromFiveWholeSecondsAfterItWasSeenOffline) {
  const Clock::time_point t0{100s};
  const struct {
    std::optional<Clock::time_point> since;
    Clock::time_point now;
    bool offline;
  } cases[] = {
      {t0, t0, false},
      {t0, t0 + 4999ms, false},
      {t0, t0 + 5s, true},
      {t0, t0 + 70s, true},
      {t0 + 10s, t0, false},  // a clock reading before the instant: not yet
      {std::nullopt, t0 + 60s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offline_after(c.since, c.now), c.offline)
        << "since " << (c.since ? (*c.since - t0).count() : -1) << " now " << (c.now - t0).count();
  }
}

TEST(SourceOffline, OnlyASourceWithAnOldEnoughInstantCountsAsOffline) {
  const Clock::time_point t0{100s};
  const std::map<std::string, Clock::time_point> since{{"HOST (Gone)", t0}, {"HOST (Just gone)", t0 + 1s}};
  EXPECT_TRUE(source_offline(since, "HOST (Gone)", t0 + 5s));
  EXPECT_FALSE(source_offline(since, "HOST (Just gone)", t0 + 5s));
  EXPECT_FALSE(source_offline(since, "HOST (Here)", t0 + 60s)) << "not seen offline";
  EXPECT_FALSE(source_offline(since, "host (gone)", t0 + 60s)) << "names match exactly";
}

}  // namespace
}  // namespace ovrex::core
