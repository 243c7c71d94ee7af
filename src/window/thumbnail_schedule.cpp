/*
 * Decides which launchpad thumbnails are recomposed this frame and when the page should draw
 * again. thumbnail_candidate compares each stored picture with the launchpad's current signature
 * and the clock. plan_thumbnail_composes ranks those candidates, grants at most per_frame
 * composes, and derives the repaint delay from the deferred pictures or from how soon a current
 * picture ages out.
 */
#include "window/thumbnail_schedule.h"

#include <algorithm>
#include <numeric>

namespace ovrex::window {

ThumbnailCandidate thumbnail_candidate(const LaunchpadThumbnailEntry* entry, std::uint64_t signature,
                                       Clock::time_point now) {
  ThumbnailCandidate c;
  // A missing entry, a size other than the thumbnail size, or a different signature means the
  // picture must be redone; its age stays 0.
  if (!entry || entry->width != kThumbnailWidth || entry->height != kThumbnailHeight || entry->signature != signature) {
    c.state = ThumbnailState::Changed;
    return c;
  }
  // Clamped to zero when the clock reads earlier than the render time, so the age is never
  // negative.
  c.age = now < entry->rendered_at ? std::chrono::nanoseconds(0) : now - entry->rendered_at;
  c.state = thumbnail_reusable(*entry, signature, now) ? ThumbnailState::Current : ThumbnailState::Stale;
  return c;
}

ThumbnailPlan plan_thumbnail_composes(const std::vector<ThumbnailCandidate>& candidates, std::size_t per_frame) {
  ThumbnailPlan plan;
  plan.compose.assign(candidates.size(), false);
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  // Changed pictures first (card order), then stale ones, oldest first (card order among equals).
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const ThumbnailCandidate& x = candidates[a];
    const ThumbnailCandidate& y = candidates[b];
    // Ranks are 0 for Changed, 1 for Stale and 2 for Current. Only Stale ones compare by age,
    // older first, and stable_sort keeps index order among equals.
    const int rx = x.state == ThumbnailState::Changed ? 0 : x.state == ThumbnailState::Stale ? 1 : 2;
    const int ry = y.state == ThumbnailState::Changed ? 0 : y.state == ThumbnailState::Stale ? 1 : 2;
    if (rx != ry) return rx < ry;
    return rx == 1 && x.age > y.age;
  });
  std::size_t used = 0;
  bool deferred = false;
  std::chrono::nanoseconds soonest = std::chrono::nanoseconds::max();
  for (std::size_t i : order) {
    const ThumbnailCandidate& c = candidates[i];
    if (c.state == ThumbnailState::Current) {
      // Each current picture contributes its time left before it turns stale. For example, age 70
      // ms against a 100 ms refresh leaves 30 ms.
      soonest = std::min(soonest, std::max(std::chrono::nanoseconds(kThumbnailRefresh) - c.age, std::chrono::nanoseconds(0)));
      continue;
    }
    // Candidates beyond the budget keep their old picture and only mark the plan as deferred.
    if (used < per_frame) {
      plan.compose[i] = true;
      ++used;
    } else {
      deferred = true;
    }
  }
  // A picture composed now is next due one full refresh period later, which caps the wait.
  if (used > 0) soonest = std::min<std::chrono::nanoseconds>(soonest, kThumbnailRefresh);
  // Deferred work wins over any longer wait. When nothing is deferred or current, repaint stays
  // false.
  if (deferred) {
    plan.repaint = true;
    plan.repaint_after = kThumbnailDeferredRepaint;
  } else if (soonest != std::chrono::nanoseconds::max()) {
    plan.repaint = true;
    // Rounded up so that the picture is due when the page is drawn again.
    plan.repaint_after = std::chrono::ceil<std::chrono::milliseconds>(soonest);
  }
  return plan;
}

}  // namespace ovrex::window
