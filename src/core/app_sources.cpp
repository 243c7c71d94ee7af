// Source discovery, the stable slots and the offline bookkeeping.

#include <algorithm>
#include <limits>
#include <utility>

#include "common/log.h"
#include "core/multiviewer_app.h"
#include "ndi/ndi_config.h"

namespace ovrex::core {

namespace {

// `later - earlier`, or none when the clock reads earlier than `earlier`.
std::optional<std::chrono::steady_clock::duration> elapsed(Clock::time_point earlier, Clock::time_point later) {
  if (later < earlier) return std::nullopt;
  return later - earlier;
}

}  // namespace

BlockedNames MultiviewerApp::blocked_source_names() {
  // Every launchpad: the stored ones (another process or the API may have added one since the
  // last output pass; as last read while the table cannot be read) and the ones the engine holds.
  std::vector<std::string> launchpads;
  if (active_launchpad) launchpads.push_back(*active_launchpad);
  for (const LaunchpadOutputBridge& entry : output_bridges) launchpads.push_back(entry.launchpad_name);
  for (const MultiviewerLaunchpad& pad : stored_launchpads()) launchpads.push_back(pad.name);
  launchpads.insert(launchpads.end(), unreadable_launchpads.begin(), unreadable_launchpads.end());
  return core::blocked_source_names(config.output_name, launchpads);
}

std::vector<ndi::NdiSource> MultiviewerApp::read_finder_sources() {
  std::vector<ndi::NdiSource> list = finder->current_sources();
  const BlockedNames blocked = blocked_source_names();
  std::erase_if(list, [&](const ndi::NdiSource& s) { return blocked.blocks(s.name); });
  return list;
}

void MultiviewerApp::keep_or_replace_sources(std::vector<ndi::NdiSource> fresh, Clock::time_point now) {
  // A fresh finder often reports nothing for a few seconds: keep the previous list meanwhile.
  const auto age = elapsed(finder_created_at, now);
  // A clock that reads earlier than the finder's creation counts as a recent finder. For example,
  // a finder made two seconds ago that reports nothing leaves a non-empty list as it is, while an
  // empty previous list is simply replaced.
  const bool recent_finder = !age || *age < kEmptyListKeep;
  if (fresh.empty() && !sources.empty() && recent_finder) return;
  sources = std::move(fresh);
}

void MultiviewerApp::auto_refresh_sources() {
  check_main_thread();
  adopt_finder_work();
  const Clock::time_point now = clock_->now();
  const auto since = elapsed(last_auto_refresh, now);
  // Passes are spaced by kAutoRefreshInterval after last_auto_refresh, and a clock reading earlier
  // than the last pass skips this call too.
  if (!since || *since < kAutoRefreshInterval) return;
  // No finder is held while it is lent to a finder thread or after that thread ended without a
  // result.
  if (!finder) return;
  keep_or_replace_sources(read_finder_sources(), now);
  // Recovery: with a discovery server and nothing listed, re-create the finder now and then.
  if (discovery_server_configured && sources.empty() && now >= next_forced_refresh && !finder_work_) {
    const auto age = elapsed(finder_created_at, now);
    if (age && *age > kDiscoveryRecovery) refresh_sources_internal(true);
  }
  // The slots are reconciled even when the previous list was kept, and the pass time is stamped
  // only after a pass has run.
  reconcile_source_slots(now);
  last_auto_refresh = now;
}

void MultiviewerApp::refresh_sources_internal(bool force) {
  check_main_thread();
  if (force) {
    // The request counts and spaces the next forced refresh at once; the finder itself is made
    // off the main loop, as priming it takes seconds.
    const Clock::time_point now = clock_->now();
    // This is a saturating count: it stops at the largest uint32 instead of wrapping to zero.
    if (source_refresh_count != std::numeric_limits<std::uint32_t>::max()) ++source_refresh_count;
    // The spacing is set as soon as the request is made, so network changes and auto recovery
    // cannot force another refresh until it passes.
    next_forced_refresh = now + kForcedRefreshSpacing;
    // Only one piece of finder work runs at a time. A forced request made meanwhile is queued, and
    // adopt_finder_work starts it once the current work is adopted.
    if (finder_work_) {
      finder_recreation_queued_ = true;
    } else {
      start_finder_recreation();
    }
    return;
  }
  if (!finder) {
    if (finder_work_) return;  // lent to a waiting pass, which refreshes the list itself
    log_line("[Multiviewer] ", "ERROR: No NDI finder available!");
    return;
  }
  // The non-forced path waits for the finder's result on the main thread.
  apply_source_pass(finder->wait_for_sources());
}

void MultiviewerApp::request_source_refresh() {
  if (finder_work_) return;
  if (!finder) {
    log_line("[Multiviewer] ", "ERROR: No NDI finder available!");
    return;
  }
  // The channel has capacity one because each thread sends exactly one FinderWork.
  auto [sender, receiver] = make_channel<FinderWork>(1);
  finder_work_.emplace(std::move(receiver));
  finder_threads_.start_named("ndi-finder", "failed to spawn ndi-finder thread",
                              [lent = std::move(finder), sender = std::move(sender)]() mutable {
                                FinderWork work;
                                work.found = lent->wait_for_sources();
                                // The lent finder travels back with its list, so adopt_finder_work
                                // can return it to `finder`.
                                work.finder = std::move(lent);
                                sender.send(std::move(work));
                              });
  // Moving the finder into the capture leaves the optional engaged, so reset empties it and other
  // paths see the finder as lent.
  finder.reset();
}

void MultiviewerApp::start_finder_recreation() {
  auto [sender, receiver] = make_channel<FinderWork>(1);
  finder_work_.emplace(std::move(receiver));
  finder_threads_.start_named("ndi-finder", "failed to spawn ndi-finder thread",
                              [make = make_finder_, sender = std::move(sender)]() mutable {
                                FinderWork work;
                                // Here `found` stays empty, which is how adopt_finder_work tells a
                                // new finder from a lent pass.
                                work.finder = make();
                                sender.send(std::move(work));
                              });
}

// The channel is polled without blocking, and the result is true only when a value was received.
// After a value or a disconnect, the work is dropped and the thread is reaped.
bool MultiviewerApp::adopt_finder_work() {
  if (!finder_work_) return false;
  std::optional<FinderWork> done;
  const ChannelPoll poll = finder_work_->try_recv(done);
  if (poll == ChannelPoll::Empty) return false;
  finder_work_.reset();
  finder_threads_.reap();
  if (poll == ChannelPoll::Disconnected) {
    // The thread ended without a result (it failed): a lent finder is lost with it, and the next
    // forced refresh makes one again.
    log_line("[Multiviewer] ", "ERROR: Finder work ended without a result");
  } else if (done->found) {
    finder = std::move(done->finder);
    apply_source_pass(std::move(*done->found));
  } else {
    install_new_finder(std::move(done->finder));
  }
  // A queued recreation starts only now, after the previous work has been adopted.
  if (std::exchange(finder_recreation_queued_, false)) start_finder_recreation();
  return poll == ChannelPoll::Value;
}

void MultiviewerApp::install_new_finder(std::optional<ndi::NdiFinder> fresh) {
  finder.reset();
  finder = std::move(fresh);
  // The discovery setting is re-read with every new finder, and only the recovery check in
  // auto_refresh_sources uses it.
  discovery_server_configured = ndi::NdiConfig::load().get_discovery_string().has_value();
  const Clock::time_point now = clock_->now();
  // Setting the creation time restarts both the empty-list keep and the age used for recovery.
  finder_created_at = now;
  reconcile_source_slots(now);
  last_auto_refresh = now;
}

void MultiviewerApp::apply_source_pass(std::vector<ndi::NdiSource> found) {
  // The list is filtered with the blocked names as they stand when the result is applied.
  const BlockedNames blocked = blocked_source_names();
  std::erase_if(found, [&](const ndi::NdiSource& s) { return blocked.blocks(s.name); });
  const Clock::time_point now = clock_->now();
  keep_or_replace_sources(std::move(found), now);
  reconcile_source_slots(now);
  last_auto_refresh = now;
}

bool MultiviewerApp::reconcile_source_slots(Clock::time_point now) {
  return core::reconcile_source_slots(source_slots, sources, now);
}

std::optional<std::chrono::nanoseconds> MultiviewerApp::update_source_offline_since() {
  const Clock::time_point now = clock_->now();
  std::vector<std::string> names;
  // Names come from every output bridge's quadrants and from the viewers' saved sources, and
  // duplicates are allowed.
  for (const LaunchpadOutputBridge& entry : output_bridges) {
    for (const auto& name : entry.quadrant_sources) {
      if (name && !name->empty()) names.push_back(*name);
    }
  }
  // The viewers' saved sources as well: a viewer shows its source whether or not a stored
  // launchpad holds it (there may be none).
  for (std::size_t v = 0; v < viewers.size() && v < config.quadrant_sources.size(); ++v) {
    const std::optional<std::string>& name = config.quadrant_sources[v];
    if (name && !name->empty()) names.push_back(*name);
  }
  std::set<std::string> offline;
  {
    auto receivers = media_engine.sources().lock();
    for (const std::string& name : names) {
      // A name already found offline is not examined again.
      if (offline.count(name) != 0) continue;
      const bool listed = std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.name == name; });
      if (listed) continue;
      const SourceSlot* slot = nullptr;
      for (const auto& s : source_slots) {
        // If several slots carry the name, the last one wins.
        if (s && s->name == name) slot = &*s;
      }
      bool receiving = false;
      if (slot != nullptr) {
        auto it = receivers->find("url::" + slot->url);
        if (it != receivers->end()) {
          const std::uint64_t last_ns = it->second->last_frame_ns.load();
          // A receiver that has had no frame yet, with last_ns of zero, leaves the name offline.
          if (last_ns != 0) {
            const Clock::time_point last_frame = it->second->started + std::chrono::nanoseconds(last_ns);
            const auto age = elapsed(last_frame, now);
            // A last frame that appears to lie in the future counts as receiving.
            receiving = !age || *age < kOfflineAfter;
          }
        }
      }
      if (!receiving) offline.insert(name);
    }
  }
  // try_emplace keeps the moment a name first went offline, and names that are no longer offline
  // are forgotten.
  for (const std::string& name : offline) offline_since.try_emplace(name, now);
  std::erase_if(offline_since, [&](const auto& entry) { return offline.count(entry.first) == 0; });

  std::optional<std::chrono::nanoseconds> repaint;
  // The repaint delay is the shortest time until any name reaches kOfflineAfter. For example, with
  // a threshold of 5 s, names offline for 1 s and 3 s leave 4 s and 2 s, so the delay is 2 s.
  for (const auto& [name, since] : offline_since) {
    const std::chrono::steady_clock::duration age = elapsed(since, now).value_or(std::chrono::steady_clock::duration::zero());
    if (age > kOfflineAfter) continue;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(kOfflineAfter - age);
    if (!repaint || left < *repaint) repaint = left;
  }
  // Once every name has passed the threshold, the repaint falls back to the steady
  // kOfflineRepaint. The result is none only when nothing is offline.
  if (!repaint && !offline_since.empty()) repaint = kOfflineRepaint;
  return repaint;
}

std::size_t MultiviewerApp::pick_source_index_by_transport_pref(std::size_t index) const {
  return core::pick_source_index_by_transport_pref(sources, index, transport_preference);
}

std::optional<std::string> MultiviewerApp::viewer_source_name(std::size_t index) const {
  if (index >= viewers.size()) return std::nullopt;
  const MultiviewerViewer& viewer = viewers[index];
  // The receiver's key is matched against the listed sources first, then the bound slot's name,
  // then the listed source at the same index.
  if (viewer.media_key) {
    for (const auto& s : sources) {
      if (media_key_for(s) == *viewer.media_key) return s.name;
    }
  }
  if (viewer.source_index) {
    const std::size_t i = *viewer.source_index;
    if (i < source_slots.size() && source_slots[i]) return source_slots[i]->name;
    if (i < sources.size()) return sources[i].name;
  }
  return std::nullopt;
}

void MultiviewerApp::refresh_on_network_change() {
  if (!network_monitor) return;
  const std::uint8_t report = network_monitor->update();
  // A reported change forces a refresh only after the forced-refresh spacing has passed.
  if (report != ndi::kNetworkNothingToReport && clock_->now() >= next_forced_refresh) refresh_sources_internal(true);
}

}  // namespace ovrex::core
