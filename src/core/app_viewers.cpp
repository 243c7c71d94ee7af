// Viewers: connecting them to sources through the media engine, clearing and restoring them.

#include <algorithm>
#include <cctype>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

namespace {

template <class T, class Member>
std::shared_ptr<T> share_member(const std::shared_ptr<ndi::SharedMediaSource>& source, Member member) {
  return std::shared_ptr<T>(source, &((*source).*member));
}

// Until a source reports its tally, a name that says program or preview stands in for it; the
// receiver also falls back to it when it loses the source.
void apply_tally_guess(ndi::SharedMediaSource& receiver, const std::string& source_name) {
  std::string lower = source_name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
  ndi::TallyState guess = ndi::TallyState::None;
  if (has("pgm") || has("program")) {
    guess = ndi::TallyState::Program;
  } else if (has("pvw") || has("preview") || has("prev")) {
    guess = ndi::TallyState::Preview;
  }
  receiver.tally_fallback.store(guess, std::memory_order_relaxed);
  auto guard = receiver.tally.mutex().try_lock();
  if (!guard || guard->poisoned() || **guard != ndi::TallyState::None) return;
  **guard = guess;
}

}  // namespace

void MultiviewerApp::release_viewer_receiver(MultiviewerViewer& viewer, bool force) {
  std::optional<std::string> key = std::move(viewer.media_key);
  viewer.media_key.reset();
  if (key) {
    if (viewer.tap_a) media_engine.unregister_audio_tap(*key, *viewer.tap_a);
    if (viewer.tap_b) media_engine.unregister_audio_tap(*key, *viewer.tap_b);
    viewer.tap_a.reset();
    viewer.tap_b.reset();
    if (force) {
      media_engine.force_detach(*key);
    } else {
      media_engine.detach(*key);
    }
  }
  viewer.shared_source.reset();
}

void MultiviewerApp::register_missing_taps(MultiviewerViewer& viewer, const std::string& key) {
  if (!viewer.tap_a) {
    if (auto tap = media_engine.register_audio_tap(key)) {
      viewer.tap_a = tap->id;
      viewer.tap_buffer_a = tap->queue;
      viewer.audio_channels = tap->channels;
      viewer.audio_sample_rate = tap->sample_rate;
      viewer.meters = tap->meter;
    }
  }
  if (!viewer.tap_b) {
    if (auto tap = media_engine.register_audio_tap(key)) {
      viewer.tap_b = tap->id;
      viewer.tap_buffer_b = tap->queue;
    }
  }
}

void MultiviewerApp::take_receiver_handles(MultiviewerViewer& viewer, const ndi::NdiSource& source) {
  const auto& shared = viewer.shared_source;
  viewer.frame_slot = share_member<TryLockSlot<ndi::SharedVideoFrame>>(shared, &ndi::NdiSession::latest_frame);
  viewer.meta_slot =
      share_member<TryLockSlot<std::optional<ndi::VideoFrameMeta>>>(shared, &ndi::NdiSession::frame_meta);
  viewer.tally = share_member<TryLockSlot<ndi::TallyState>>(shared, &ndi::NdiSession::tally);
  apply_tally_guess(*shared, source.name);
  viewer.stop_flag = share_member<std::atomic<bool>>(shared, &ndi::NdiSession::stop);
  viewer.latency_mode = share_member<std::atomic<std::uint8_t>>(shared, &ndi::NdiSession::latency_mode);
  viewer.reconnect_requested =
      share_member<std::atomic<bool>>(shared, &ndi::SharedMediaSource::reconnect_requested);
  viewer.performance = share_member<TryLockSlot<ndi::ReceiverPerformance>>(shared, &ndi::NdiSession::performance);
  viewer.frame_counter = share_member<std::atomic<std::uint64_t>>(shared, &ndi::NdiSession::frame_count);
}

bool MultiviewerApp::connect_viewer_internal_impl(std::size_t v, std::size_t s, bool persist, bool force) {
  check_main_thread();
  // 1. Only a viewer, a filled slot and a listed source.
  if (v >= viewers.size()) return false;
  const std::optional<std::size_t> listed = listed_source_index(source_slots, sources, s);
  if (!listed) return false;
  // 2. The transport preference; never the program's own output.
  const std::size_t k = pick_source_index_by_transport_pref(*listed);
  const ndi::NdiSource source = sources[k];
  if (blocked_source_names().blocks(source.name)) return false;
  // 3.
  const std::string key = media_key_for(source);
  // 4. A forced reconnection of a shared receiver reconnects all its viewers on a fresh one.
  if (force) {
    std::vector<std::pair<std::size_t, std::size_t>> users;
    for (std::size_t i = 0; i < viewers.size(); ++i) {
      if (viewers[i].media_key == key && viewers[i].source_index) users.emplace_back(i, *viewers[i].source_index);
    }
    auto self = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.first == v; });
    if (self != users.end()) std::rotate(users.begin(), self, self + 1);
    if (users.size() >= 2) {
      for (const auto& [index, slot] : users) {
        MultiviewerViewer& user = viewers[index];
        std::optional<std::string> user_key = std::move(user.media_key);
        user.media_key.reset();
        if (user_key) {
          if (user.tap_a) media_engine.unregister_audio_tap(*user_key, *user.tap_a);
          if (user.tap_b) media_engine.unregister_audio_tap(*user_key, *user.tap_b);
        }
        user.tap_a.reset();
        user.tap_b.reset();
        user.shared_source.reset();
      }
      media_engine.force_detach(key);
      for (const auto& user : users) pending_connects.push_back(user.first);
      outputs_dirty = true;
      return true;
    }
  }
  // 5. The user's choice is remembered.
  if (persist) {
    if (config.quadrant_sources.size() <= v) config.quadrant_sources.resize(v + 1);
    config.quadrant_sources[v] = source.name;
    log_if_failed(database.save_config(config));
  }
  MultiviewerViewer& viewer = viewers[v];
  // 6. The same source again: refresh the handles, keep the receiver and picture.
  if (!force && viewer.media_key == key) {
    viewer.source_index = s;
    if (!viewer.shared_source) return true;
    take_receiver_handles(viewer, source);
    if (auto cached = media_engine.cached_frame(key)) viewer.display_frame = *cached;
    if (auto frame = viewer.frame_slot->try_load(); frame && *frame) {
      viewer.display_frame = *frame;
      media_engine.set_cached_frame(key, *frame);
    }
    register_missing_taps(viewer, key);
    return true;
  }
  // 7. A new connection.
  viewer.source_index = s;
  release_viewer_receiver(viewer, force);
  const Clock::time_point now = clock_->now();
  viewer.cleanup_with_mode(now);
  // 8. The receive settings its users want: a receiver made with others is made again. Attach
  // and take two audio taps.
  const std::optional<std::uint32_t> wanted = wanted_receiver_flags(key, viewer.bandwidth_override);
  if (wanted) renew_receiver_for_settings(key, *wanted);
  const std::uint32_t own =
      ndi::attach_flags(viewer.bandwidth_override.value_or(bandwidth), color_format, latency_mode);
  auto attached = attach_receiver(key, source, wanted.value_or(own), !viewer.connect_retry.failing());
  if (!attached) {
    // Once per run of failures: the keeper of saved sources tries again every few seconds.
    if (!viewer.connect_retry.failing()) log_line("Failed to connect viewer " + std::to_string(v) + " to source");
    return false;
  }
  viewer.shared_source = *attached;
  viewer.media_key = key;
  viewer.bandwidth_in_use = ndi::bandwidth_of_flags(viewer.shared_source->flags);
  register_missing_taps(viewer, key);
  // 9. Fresh statistics and a new picture generation.
  viewer.frame_info.reset();
  viewer.frames_taken = 0;
  viewer.display_frame.reset();
  viewer.retire_picture();
  viewer.frame_times.clear();
  viewer.estimated_fps = 0.0f;
  // 10. The receiver's handles; the newest or the cached picture at once.
  take_receiver_handles(viewer, source);
  if (auto frame = viewer.frame_slot->try_load(); frame && *frame) {
    viewer.display_frame = *frame;
    viewer.frames_seen = viewer.frame_counter->load();  // the pickup then waits for the next one
    media_engine.set_cached_frame(key, *frame);
  } else if (auto cached = media_engine.cached_frame(key)) {
    viewer.display_frame = *cached;
  }
  if (viewer.display_frame) viewer.frames_taken = 1;  // the picture shown at once counts as taken
  viewer.frame_counter_base = viewer.frame_counter->load();
  viewer.fps_sample_at = now;
  // Losses the receiver counted before this viewer joined it are not this viewer's to forget.
  viewer.connection_loss.start_from(*viewer.shared_source);
  // 11.
  if (monitored_viewer == v) audio_monitor_restart = true;
  return true;
}

std::optional<std::uint32_t> MultiviewerApp::wanted_receiver_flags(const std::string& key,
                                                                   std::optional<ndi::NdiBandwidth> joining) const {
  std::optional<ndi::NdiBandwidth> own = joining;
  for (const MultiviewerViewer& user : viewers) {
    if (user.media_key != key || !user.bandwidth_override) continue;
    if (own && *own != *user.bandwidth_override) return std::nullopt;
    own = user.bandwidth_override;
  }
  return ndi::attach_flags(own.value_or(bandwidth), color_format, latency_mode);
}

void MultiviewerApp::renew_receiver_for_settings(const std::string& key, std::uint32_t wanted) {
  const std::optional<std::uint32_t> made = media_engine.receiver_flags(key);
  if (!made || (*made & ndi::kAttachReceiveSettings) == (wanted & ndi::kAttachReceiveSettings)) return;
  for (std::size_t i = 0; i < viewers.size(); ++i) {
    MultiviewerViewer& user = viewers[i];
    if (user.media_key != key) continue;
    release_viewer_receiver(user, false);
    if (user.source_index) pending_connects.push_back(i);
  }
  // The outputs' users go with it; they attach again when the outputs re-resolve.
  media_engine.force_detach(key);
  outputs_dirty = true;
}

void MultiviewerApp::reconnect_bound_viewers() {
  for (std::size_t i = 0; i < viewers.size(); ++i) {
    MultiviewerViewer& viewer = viewers[i];
    if (!viewer.source_index) continue;
    release_viewer_receiver(viewer, false);
    pending_connects.push_back(i);
  }
  outputs_dirty = true;
}

void MultiviewerApp::silence_audio_output() {
  audio_chain.flush();
}

void MultiviewerApp::drop_viewer_connection(MultiviewerViewer& viewer, std::optional<std::size_t> slot) {
  release_viewer_receiver(viewer, false);
  viewer.cleanup_with_mode(clock_->now());
  viewer.source_index = slot;
  viewer.retire_picture();
}

void MultiviewerApp::empty_viewer(std::size_t v) {
  if (v >= viewers.size()) return;
  drop_viewer_connection(viewers[v], std::nullopt);
  if (monitored_viewer == v) {
    monitored_viewer.reset();
    stop_audio_monitor();
    silence_audio_output();
  }
  if (audio_output_viewer == v) audio_output_viewer.reset();
}

void MultiviewerApp::clear_viewer_source(std::size_t v) {
  if (v >= viewers.size()) return;
  if (v < config.quadrant_sources.size()) config.quadrant_sources[v].reset();
  log_if_failed(database.save_config(config));
  save_active_launchpad_sources();
  empty_viewer(v);
}

void MultiviewerApp::clear_all_sources() {
  for (MultiviewerViewer& viewer : viewers) drop_viewer_connection(viewer, std::nullopt);
  for (auto& entry : config.quadrant_sources) entry.reset();
  log_if_failed(database.save_config(config));
  save_active_launchpad_sources();
  monitored_viewer.reset();
  audio_output_viewer.reset();
  stop_audio_monitor();
  silence_audio_output();
}

bool MultiviewerApp::restore_viewer_sources() {
  keep_viewers_on_saved_sources();
  const std::size_t n = box_count_of(config.layout.name());
  for (std::size_t i = 0; i < n && i < config.quadrant_sources.size() && i < viewers.size(); ++i) {
    const auto& saved = config.quadrant_sources[i];
    if (saved && !saved->empty() && !viewers[i].media_key) return false;
  }
  return true;
}

ViewerSourcePlan MultiviewerApp::viewer_source_plan(std::size_t v) const {
  const MultiviewerViewer& viewer = viewers[v];
  return plan_viewer_source(source_slots, sources, saved_source_of(v),
                            ViewerBinding{viewer.source_index, viewer.media_key});
}

bool MultiviewerApp::viewer_reaches_saved_source(std::size_t v) const {
  if (v >= viewers.size() || !viewers[v].shared_source) return false;
  const ViewerSourcePlan plan = viewer_source_plan(v);
  if (plan.step != ViewerSourcePlan::Step::Stay) return false;
  return viewers[v].source_index && listed_source_index(source_slots, sources, *viewers[v].source_index);
}

namespace {

// What a viewer showed of its source through the receiver it leaves for the same source at
// another address. Facts of a connection the receiver has lost are not taken: only what the
// source sent since it came back.
struct CarriedFacts {
  ndi::SharedVideoFrame picture;
  std::optional<ndi::VideoFrameMeta> frame_info;
  float estimated_fps = 0.0f;
  std::optional<ndi::TallyState> tally;

  static CarriedFacts of(const MultiviewerViewer& viewer) {
    CarriedFacts facts;
    if (!viewer.shared_source) return facts;
    if (viewer.connection_loss.unchanged(*viewer.shared_source)) {
      // A picture shown since before the last loss the pickup saw is of the lost connection.
      if (!viewer.picture_predates_loss) facts.picture = viewer.display_frame;
      facts.frame_info = viewer.frame_info;
      facts.estimated_fps = viewer.estimated_fps;
    }
    // The capture thread clears a lost connection's tally before it counts the loss.
    if (viewer.tally) facts.tally = viewer.tally->try_load();
    return facts;
  }

  // The new receiver's own facts win; until they arrive, these stand in.
  void apply_to(MultiviewerViewer& viewer) const {
    if (!viewer.display_frame && picture) viewer.display_frame = picture;
    if (!viewer.frame_info && frame_info) viewer.frame_info = frame_info;
    if (viewer.estimated_fps == 0.0f && estimated_fps > 0.0f) {
      viewer.estimated_fps = estimated_fps;
      viewer.fps_carried = true;
    }
    if (!tally || !viewer.shared_source) return;
    ndi::SharedMediaSource& receiver = *viewer.shared_source;
    // Only a receiver that has heard nothing of the source yet: its tally is still the stand-in.
    if (receiver.frame_count.load(std::memory_order_relaxed) != 0) return;
    auto guard = receiver.tally.mutex().try_lock();
    if (!guard || guard->poisoned()) return;
    if (**guard == receiver.tally_fallback.load(std::memory_order_relaxed)) **guard = *tally;
  }
};

}  // namespace

bool MultiviewerApp::keep_viewers_on_saved_sources() {
  check_main_thread();
  const Clock::time_point now = clock_->now();
  bool changed = false;
  for (std::size_t v = 0; v < viewers.size(); ++v) changed = keep_viewer_on_saved_source(v, now) || changed;
  return changed;
}

bool MultiviewerApp::keep_viewer_on_saved_source(std::size_t v, Clock::time_point now) {
  if (v >= viewers.size()) return false;
  // A program output of this program among the sources is refused by the connection itself.
  const ViewerSourcePlan plan = viewer_source_plan(v);
  MultiviewerViewer& viewer = viewers[v];
  if (plan.step != ViewerSourcePlan::Step::Connect) viewer.connect_retry = {};
  if (plan.step == ViewerSourcePlan::Step::Release) {
    if (!saved_source_of(v)) {
      // No source is saved for the viewer (another launchpad's viewer left in place): it is
      // emptied, monitoring and audio output included.
      empty_viewer(v);
      return true;
    }
    // Nothing of another source, nor of a slot that no longer carries the saved name, stays on
    // the viewer; the monitor and audio output choices stay for when the source returns.
    drop_viewer_connection(viewer, plan.slot);
    return true;
  }
  if (plan.step != ViewerSourcePlan::Step::Connect) return false;
  if (!viewer.connect_retry.due(now)) return false;
  const CarriedFacts carried = plan.follow ? CarriedFacts::of(viewer) : CarriedFacts{};
  if (!connect_viewer_internal_impl(v, *plan.slot, false, false)) {
    // The receiver could not be made: the viewer let go of what it held and shows nothing; the
    // connection is tried again at a steady pace while the source is listed.
    viewer.retire_picture();
    (void)viewer.connect_retry.failed(now, kViewerConnectRetry);
    return true;
  }
  viewer.connect_retry.succeeded();
  if (plan.follow) carried.apply_to(viewer);
  return true;
}

bool MultiviewerApp::reconnect_viewer(std::size_t v, bool force) {
  check_main_thread();
  if (v >= viewers.size()) return false;
  const MultiviewerViewer& viewer = viewers[v];
  // On its saved source as listed now: connected again on the slot it is bound to (forced: on a
  // fresh receiver made with the viewer's receive settings).
  if (viewer_source_plan(v).step == ViewerSourcePlan::Step::Stay && viewer.media_key && viewer.source_index &&
      listed_source_index(source_slots, sources, *viewer.source_index)) {
    return connect_viewer_internal_impl(v, *viewer.source_index, false, force);
  }
  // Anywhere else the rule decides: connected where its saved source is listed, or let go.
  (void)keep_viewer_on_saved_source(v, clock_->now());
  return viewers[v].media_key.has_value();
}

std::optional<std::string> MultiviewerApp::saved_source_of(std::size_t v) const {
  if (v >= config.quadrant_sources.size() || !config.quadrant_sources[v] || config.quadrant_sources[v]->empty()) {
    return std::nullopt;
  }
  return config.quadrant_sources[v];
}

void MultiviewerApp::restore_audio_output_viewer() {
  if (!config.audio_output_source) return;
  for (std::size_t i = 0; i < viewers.size(); ++i) {
    if (viewer_source_name(i) == config.audio_output_source) {
      audio_output_viewer = i;
      return;
    }
  }
}

std::vector<std::size_t> MultiviewerApp::ndi_viewer_indices_in_layout() {
  std::vector<std::size_t> indices;
  const std::optional<CustomLayout> layout = resolve_layout_by_name(config.layout.name());
  if (!layout) return indices;
  for (const config::ViewerBox& box : layout->boxes) {
    if (box.viewer_type != config::ViewerType::NdiSource) continue;
    const std::size_t index = box.viewer_number == 0 ? 0 : static_cast<std::size_t>(box.viewer_number - 1);
    if (index < viewers.size() && std::find(indices.begin(), indices.end(), index) == indices.end()) {
      indices.push_back(index);
    }
  }
  return indices;
}

PtzInversion MultiviewerApp::ptz_inversion_for(std::size_t v) const {
  if (v < viewers.size() && viewers[v].source_index && *viewers[v].source_index < source_slots.size()) {
    const std::optional<SourceSlot>& slot = source_slots[*viewers[v].source_index];
    if (slot) {
      const auto it = ptz_inversion_by_source.find(slot->name);
      if (it != ptz_inversion_by_source.end()) return it->second;
    }
  }
  return PtzInversion{config.ptz_invert_pan, config.ptz_invert_tilt, config.ptz_invert_zoom};
}

ndi::PtzCommand MultiviewerApp::apply_ptz_inversion(std::size_t v, const ndi::PtzCommand& command) const {
  const PtzInversion inversion = ptz_inversion_for(v);
  return core::apply_ptz_inversion(command, inversion.pan, inversion.tilt, inversion.zoom);
}

void MultiviewerApp::send_ptz_command(std::size_t v, const ndi::PtzCommand& command) {
  // Only the viewer's own camera: never another source's receiver nor an address it left.
  if (!viewer_reaches_saved_source(v)) return;
  viewers[v].shared_source->ptz_handle().send(apply_ptz_inversion(v, command));
}

namespace {
// -v, but a stop (0) stays 0 rather than becoming -0 on the wire.
float negated(float v) { return 0.0f - v; }
}  // namespace

ndi::PtzCommand apply_ptz_inversion(const ndi::PtzCommand& command, bool invert_pan, bool invert_tilt,
                                    bool invert_zoom) {
  ndi::PtzCommand out = command;
  if (auto* c = std::get_if<ndi::ptz::PanTilt>(&out)) {
    if (invert_pan) c->pan = negated(c->pan);
    if (invert_tilt) c->tilt = negated(c->tilt);
  } else if (auto* s = std::get_if<ndi::ptz::PanTiltSpeed>(&out)) {
    if (invert_pan) s->pan_speed = negated(s->pan_speed);
    if (invert_tilt) s->tilt_speed = negated(s->tilt_speed);
  } else if (auto* z = std::get_if<ndi::ptz::Zoom>(&out)) {
    if (invert_zoom) z->zoom = 1.0f - z->zoom;
  } else if (auto* zs = std::get_if<ndi::ptz::ZoomSpeed>(&out)) {
    if (invert_zoom) zs->zoom_speed = negated(zs->zoom_speed);
  } else if (auto* fs = std::get_if<ndi::ptz::FocusSpeed>(&out)) {
    if (invert_zoom) fs->focus_speed = negated(fs->focus_speed);
  }
  return out;
}

}  // namespace ovrex::core
