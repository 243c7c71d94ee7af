/*
 * Decides whether a source counts as offline: viewer_offline maps a viewer to its saved source
 * name, source_offline looks up that name's offline-since instant, and offline_after applies the
 * 5-second threshold.
 */
#include "core/source_offline.h"

#include "core/multiviewer_app.h"

namespace ovrex::core {

bool offline_after(std::optional<Clock::time_point> offline_since, Clock::time_point now) {
  if (!offline_since || now < *offline_since) return false;
  // Truncation to whole seconds means 4.9 s elapsed gives 4 s (still online), while 5.0 s gives
  // true.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *offline_since) >= kOfflineAfter;
}

bool source_offline(const std::map<std::string, Clock::time_point>& offline_since, const std::string& name,
                    Clock::time_point now) {
  const auto it = offline_since.find(name);
  return it != offline_since.end() && offline_after(it->second, now);
}

bool viewer_offline(const MultiviewerApp& app, std::size_t viewer, Clock::time_point now) {
  const std::vector<std::optional<std::string>>& saved = app.config.quadrant_sources;
  if (viewer >= saved.size() || !saved[viewer]) return false;
  return source_offline(app.offline_since, *saved[viewer], now);
}

}  // namespace ovrex::core
