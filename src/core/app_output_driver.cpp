// The launchpad output driver: once per engine step it turns the per-launchpad output switches
// into running program outputs (entries, bridge settings and switches, output sources, audio
// taps, the compositor's input and thread, the stream preview) and evicts the widget caches.
//
// The main thread never waits for a bridge's lock here: the compositor holds it while it starts
// or feeds the encoders (a DeckLink card may take seconds to start), so a busy bridge is skipped
// and handled by a later pass.

#include <algorithm>
#include <utility>

#include "common/log.h"
#include "common/utf8.h"
#include "core/multiviewer_app.h"
#include "output/audio_mixer.h"

namespace ovrex::core {

namespace {

constexpr std::chrono::seconds kWidgetCacheKeep{5};

// Disables the bridge: its audio mixer stopped and joined, then each encoder stopped in order.
void disable_bridge(output::OutputBridge& bridge) {
  if (!bridge.enabled) return;
  bridge.enabled = false;
  bridge.stop_audio_mixer();
  for (auto& encoder : bridge.encoders) encoder->stop();
}

// Keeps the bridge's start error in the entry (for the status and the window); a new one is
// written to the log once, so all three give the same reason.
void note_start_error(LaunchpadOutputBridge& entry, const output::OutputBridge& bridge) {
  std::optional<std::string> error = bridge.start_error();
  if (error && error != entry.start_error_seen) {
    const std::string name = bridge.settings ? bridge.settings->name : entry.launchpad_name;
    log_line("Program output '" + name + "' is not running: " + *error);
  }
  entry.start_error_seen = std::move(error);
}

bool same_sources(const std::vector<std::optional<std::string>>& a, const std::vector<std::optional<std::string>>& b) {
  return a == b;
}

config::ViewerBox solo_box() {
  config::ViewerBox box;
  box.viewer_type = config::ViewerType::NdiSource;
  box.viewer_number = 1;
  box.x = 0;
  box.y = 0;
  box.width = 1;
  box.height = 1;
  return box;
}

}  // namespace

LaunchpadOutputBridge MultiviewerApp::make_output_entry(const std::string& launchpad, const std::string& layout,
                                                        const std::vector<std::optional<std::string>>& sources,
                                                        const std::string& output_name) {
  LaunchpadOutputBridge entry;
  entry.launchpad_name = launchpad;
  entry.layout = layout;
  entry.quadrant_sources = sources;
  entry.bridge = std::make_shared<PoisonMutex<output::OutputBridge>>(
      output::MediaOutputSettings{output_name, config.output_fps}, config.output_targets, *clock_);
  entry.preview = std::make_shared<PoisonMutex<std::vector<std::uint16_t>>>();
  return entry;
}

void MultiviewerApp::release_entry_taps(LaunchpadOutputBridge& entry) {
  if (std::optional<BridgeOutputTap> tap = std::exchange(entry.embedded_tap, std::nullopt)) {
    media_engine.unregister_audio_tap(tap->key, tap->tap_id);
  }
  if (std::optional<ExternalBridgeAudioTap> tap = std::exchange(entry.external_tap, std::nullopt)) {
    if (audio_input_engine) audio_input_engine->unregister_tap(tap->device_name, tap->tap_id);
  }
}

void MultiviewerApp::remove_launchpad_output_entries(const std::string& name) {
  std::erase_if(output_bridges, [&](LaunchpadOutputBridge& entry) {
    if (entry.launchpad_name != name) return false;
    release_entry_taps(entry);
    retiring_bridges.push_back(entry.bridge);
    return true;
  });
  stop_retiring_bridges();
}

void MultiviewerApp::stop_retiring_bridges() {
  std::erase_if(retiring_bridges, [](const output::SharedOutputBridge& shared) {
    auto guard = shared->try_lock();
    if (!guard) return false;  // the compositor holds it: a later pass
    if (!guard->poisoned()) disable_bridge(**guard);
    return true;
  });
}

void MultiviewerApp::evict_widget_caches(Clock::time_point now) {
  std::erase_if(widget_frames, [&](const auto& item) {
    const Clock::time_point used = item.second.last_used;
    const Clock::time_point::duration age = now > used ? now - used : Clock::time_point::duration::zero();
    return age > std::chrono::duration_cast<Clock::time_point::duration>(kWidgetCacheKeep);
  });
}

MultiviewerApp::OutputEntryPlan MultiviewerApp::output_entry_plan(const std::string& launchpad) const {
  OutputEntryPlan plan;
  plan.targets = config.output_targets;
  plan.targets.ndi = ndi_output_launchpads.count(launchpad) != 0 && config.output_targets.ndi;
  plan.targets.decklink = decklink_output_launchpad == launchpad && config.output_targets.decklink;
  plan.enabled = (plan.targets.ndi || plan.targets.decklink) && config.output_launchpads_enabled;
  return plan;
}

void MultiviewerApp::apply_output_settings_now() {
  check_main_thread();
  const std::string trimmed_name(trim_unicode_whitespace(config.output_name));
  for (LaunchpadOutputBridge& entry : output_bridges) {
    const OutputEntryPlan plan = output_entry_plan(entry.launchpad_name);
    auto guard = entry.bridge->lock();
    if (guard.poisoned()) continue;
    output::OutputBridge& bridge = *guard;
    bridge.set_settings(output::MediaOutputSettings{trimmed_name + " - " + entry.launchpad_name, config.output_fps},
                        plan.targets);
    const bool want = plan.enabled && disabled_launchpads.count(entry.launchpad_name) == 0;
    if (want) {
      bridge.enabled = true;
    } else {
      disable_bridge(bridge);
    }
    entry.enabled_seen = bridge.enabled;
    note_start_error(entry, bridge);
  }
}

void MultiviewerApp::update_launchpad_output_bridges(Clock::time_point now) {
  check_main_thread();
  // Input devices: restart streams that stopped, without waiting.
  if (audio_input_engine) {
    for (const audio::SharedInputSession& session : audio_input_engine->sessions()) {
      auto guard = session->lock();
      guard->ensure_stream();
    }
  }
  // The stored custom layouts, read at most once a pass: here while the layout on screen follows
  // the store (follow_stored_layouts), otherwise by the composition below.
  std::optional<std::vector<CustomLayout>> custom = follow_stored_layouts();
  // The stored launchpads, in table order (while they cannot be read, as last read: a failed
  // read never counts as every launchpad deleted).
  const std::vector<MultiviewerLaunchpad> launchpads = stored_launchpads();
  plan_output_entries(launchpads);
  const bool any_enabled = apply_output_switches();
  feed_output_entries(launchpads, std::move(custom), any_enabled, now);
}

void MultiviewerApp::plan_output_entries(const std::vector<MultiviewerLaunchpad>& launchpads) {
  const auto launchpad_named = [&](const std::string& name) -> const MultiviewerLaunchpad* {
    auto it = std::find_if(launchpads.begin(), launchpads.end(), [&](const auto& l) { return l.name == name; });
    return it == launchpads.end() ? nullptr : &*it;
  };
  const std::string trimmed_name(trim_unicode_whitespace(config.output_name));
  const auto has_entry = [&](const std::string& name) {
    return std::any_of(output_bridges.begin(), output_bridges.end(),
                       [&](const LaunchpadOutputBridge& e) { return e.launchpad_name == name; });
  };
  // New entries.
  for (const MultiviewerLaunchpad& pad : launchpads) {
    if (disabled_launchpads.count(pad.name) != 0 || has_entry(pad.name)) continue;
    output_bridges.push_back(make_output_entry(pad.name, pad.layout, pad.quadrant_sources, trimmed_name + " - " + pad.name));
  }
  // Follow edits.
  for (LaunchpadOutputBridge& entry : output_bridges) {
    const MultiviewerLaunchpad* pad = launchpad_named(entry.launchpad_name);
    if (pad == nullptr) continue;
    if (entry.layout != pad->layout || !same_sources(entry.quadrant_sources, pad->quadrant_sources)) {
      entry.layout = pad->layout;
      entry.quadrant_sources = pad->quadrant_sources;
    }
  }
  // Deleted launchpads: taps released, the bridge disabled at once (its encoders and mixer
  // stopped; a busy bridge at the first pass that finds it free), then the entry goes.
  std::erase_if(output_bridges, [&](LaunchpadOutputBridge& entry) {
    // A launchpad whose row does not read is still stored: its output goes on as it was.
    if (launchpad_named(entry.launchpad_name) != nullptr || unreadable_launchpads.count(entry.launchpad_name) != 0) {
      return false;
    }
    release_entry_taps(entry);
    retiring_bridges.push_back(entry.bridge);
    return true;
  });
  stop_retiring_bridges();
}

bool MultiviewerApp::apply_output_switches() {
  const std::string trimmed_name(trim_unicode_whitespace(config.output_name));
  bool any_enabled = false;
  for (LaunchpadOutputBridge& entry : output_bridges) {
    const OutputEntryPlan plan = output_entry_plan(entry.launchpad_name);
    auto guard = entry.bridge->try_lock();
    if (!guard) {
      any_enabled = any_enabled || entry.enabled_seen;  // busy: as last seen, changed later
      continue;
    }
    if (guard->poisoned()) continue;
    output::OutputBridge& bridge = **guard;
    bridge.set_settings(output::MediaOutputSettings{trimmed_name + " - " + entry.launchpad_name, config.output_fps},
                        plan.targets);
    const bool want = plan.enabled;
    if (want != bridge.enabled) {
      if (want) {
        bridge.enabled = true;
      } else {
        disable_bridge(bridge);
      }
    }
    entry.enabled_seen = bridge.enabled;
    note_start_error(entry, bridge);
    any_enabled = any_enabled || bridge.enabled;
  }
  return any_enabled;
}

void MultiviewerApp::end_output_pass(bool any_enabled, Clock::time_point now) {
  // The compositor stops, or loses its input, in the same pass that ends early: a removed or
  // switched-off launchpad never keeps sending from a stale input.
  if (!launchpad_overview_open) clear_output_sources();
  if (std::optional<output::CompositorThread> running = std::exchange(compositor, std::nullopt)) running->stop();
  stop_retiring_bridges();  // the stopped compositor holds no bridge now
  outputs_enabled = any_enabled;
  evict_widget_caches(now);
}

bool MultiviewerApp::is_output_launchpad(const std::string& name) const {
  return ndi_output_launchpads.count(name) != 0 || decklink_output_launchpad == name;
}

std::optional<std::string> MultiviewerApp::default_output_audio_key() const {
  if (config.audio_output_source) {
    if (const ndi::NdiSource* source = first_source_named(*config.audio_output_source)) return "url::" + source->url;
  }
  if (audio_output_viewer && *audio_output_viewer < viewers.size()) return viewers[*audio_output_viewer].media_key;
  return std::nullopt;
}

const ndi::NdiSource* MultiviewerApp::first_source_named(const std::string& name) const {
  auto it = std::find_if(sources.begin(), sources.end(), [&](const ndi::NdiSource& s) { return s.name == name; });
  return it == sources.end() ? nullptr : &*it;
}

const CustomLayout* MultiviewerApp::program_layout(const LaunchpadOutputBridge& entry,
                                                  const std::vector<CustomLayout>& layouts) const {
  const auto named = [&](const std::string& name) -> const CustomLayout* {
    auto it = std::find_if(layouts.begin(), layouts.end(), [&](const CustomLayout& l) { return l.name == name; });
    return it == layouts.end() ? nullptr : &*it;
  };
  const bool active = active_launchpad == entry.launchpad_name;
  const bool sent = is_output_launchpad(entry.launchpad_name);
  if (!(sent || active || launchpad_overview_open)) return nullptr;
  if (const CustomLayout* own = named(entry.layout)) return own;
  // Its own layout is not stored (deleted, or never there): a picture that is sent or previewed
  // goes on through the layout the window would show it in.
  if (!(sent || active)) return nullptr;
  if (const CustomLayout* shown = active ? named(config.layout.name()) : nullptr) return shown;
  return named(first_builtin_layout_name());
}

void MultiviewerApp::feed_output_entries(const std::vector<MultiviewerLaunchpad>& launchpads,
                                         std::optional<std::vector<CustomLayout>> custom, bool any_enabled,
                                         Clock::time_point now) {
  // Nothing to compose.
  if (output_bridges.empty() || (!active_launchpad && !config.output_launchpads_enabled && !launchpad_overview_open)) {
    end_output_pass(any_enabled, now);
    return;
  }
  // The launchpads that need receivers.
  std::vector<MultiviewerLaunchpad> needed;
  for (const MultiviewerLaunchpad& pad : launchpads) {
    if (disabled_launchpads.count(pad.name) != 0) continue;
    if (launchpad_overview_open || is_output_launchpad(pad.name) || active_launchpad == pad.name) needed.push_back(pad);
  }
  if (needed.empty()) {
    end_output_pass(any_enabled, now);
    return;
  }
  // The output sources and their newest frames; their pictures are held only while the window's
  // launchpad overview shows them.
  refresh_output_sources(needed);
  for (OutputSource& output : output_sources) update_output_source_frame(output, launchpad_overview_open);

  const std::vector<CustomLayout> layouts = all_layouts_with(custom ? std::move(*custom) : custom_layouts());
  const auto composed_layout = [&](const LaunchpadOutputBridge& entry) { return program_layout(entry, layouts); };
  const StereoPairMask pair_mask = audio_output_viewer ? viewer_stereo_pair_mask(*audio_output_viewer) : kAllStereoPairs;
  const std::optional<std::string> default_key = default_output_audio_key();
  // Whether a stream client watches the preview (asked once per pass).
  const bool stream_watched = config.web_api_enabled && preview_sender && preview_wanted && preview_wanted();
  // Stream preview, taps and tick of each composed entry.
  for (LaunchpadOutputBridge& entry : output_bridges) {
    const bool composed = composed_layout(entry) != nullptr;
    const bool active = active_launchpad == entry.launchpad_name;
    // The stream preview: made by the compositor from the active launchpad's canvas while a
    // stream client watches; dropped (with its throttle) as soon as nobody does.
    if (composed && active && stream_watched) {
      if (!entry.stream_preview) {
        entry.stream_preview = std::make_shared<output::StreamPreview>(preview_sender, preview_interval);
      }
    } else {
      entry.stream_preview.reset();
    }
    if (!composed) continue;
    const EntryTapConfigs taps = update_entry_taps(entry, default_key, pair_mask);
    // Tick, only when the compositor does not hold the bridge.
    if (auto guard = entry.bridge->try_lock(); guard && !guard->poisoned()) {
      (*guard)->tick_audio(taps.embedded, taps.external);
    }
  }
  outputs_enabled = any_enabled;
  // The compositor's input.
  std::vector<output::CompositorBridgeSlot> bridge_slots;
  for (const LaunchpadOutputBridge& entry : output_bridges) {
    if (const CustomLayout* layout = composed_layout(entry)) bridge_slots.push_back(compositor_bridge_slot(entry, *layout));
  }
  feed_compositor(std::move(bridge_slots));
  evict_widget_caches(now);
}

MultiviewerApp::EntryTapConfigs MultiviewerApp::update_entry_taps(LaunchpadOutputBridge& entry,
                                                                  const std::optional<std::string>& default_key,
                                                                  StereoPairMask pair_mask) {
  const bool active = active_launchpad == entry.launchpad_name;
  const bool enabled_output = is_output_launchpad(entry.launchpad_name);
  const config::LaunchpadAudioSource choice = launchpad_audio_source(entry.launchpad_name);
  const std::optional<config::ExternalAudioSource>& external = choice.external;
  // Embedded key.
  std::optional<std::string> key;
  if (active || enabled_output) {
    key = default_key;
    if (audio_output_viewer && *audio_output_viewer < entry.quadrant_sources.size()) {
      if (const auto& name = entry.quadrant_sources[*audio_output_viewer]) {
        if (const ndi::NdiSource* source = first_source_named(*name)) key = "url::" + source->url;
      }
    }
  }
  // Embedded tap.
  const auto remove_embedded = [&] {
    if (std::optional<BridgeOutputTap> tap = std::exchange(entry.embedded_tap, std::nullopt)) {
      media_engine.unregister_audio_tap(tap->key, tap->tap_id);
    }
  };
  if (!choice.embedded || !enabled_output) {
    remove_embedded();
  } else if (!key) {
    if (!audio_output_viewer) remove_embedded();
  } else if (!entry.embedded_tap || entry.embedded_tap->key != *key) {
    remove_embedded();
    if (std::optional<ndi::AudioTapHandle> handle = media_engine.register_audio_tap(*key)) {
      entry.embedded_tap = BridgeOutputTap{*key, *handle, handle->id};
    }
  }
  // External tap.
  const bool external_wanted = external.has_value() && (active || enabled_output || launchpad_overview_open);
  const auto remove_external = [&] {
    if (std::optional<ExternalBridgeAudioTap> tap = std::exchange(entry.external_tap, std::nullopt)) {
      if (audio_input_engine) audio_input_engine->unregister_tap(tap->device_name, tap->tap_id);
    }
  };
  if (!external_wanted || !audio_input_engine) {
    remove_external();
  } else if (!entry.external_tap || entry.external_tap->device_name != external->device_name ||
             entry.external_tap->channel_offset != external->channel_offset ||
             entry.external_tap->channel_count != external->channel_count) {
    remove_external();
    const std::size_t offset = static_cast<std::size_t>(external->channel_offset);
    const std::size_t count = static_cast<std::size_t>(external->channel_count);
    audio::InputTapHandle handle = audio_input_engine->register_tap(external->device_name, offset, count);
    const std::uint64_t id = handle.tap_id;
    entry.external_tap = ExternalBridgeAudioTap{external->device_name, std::move(handle), offset, count, id};
  }
  // The mixer's view of the taps (output-enabled entries only).
  EntryTapConfigs configs;
  if (enabled_output) {
    if (entry.embedded_tap && entry.embedded_tap->handle.channels && entry.embedded_tap->handle.channels->load() != 0) {
      configs.embedded = output::embedded_tap_config(entry.embedded_tap->handle, pair_mask);
    }
    if (entry.external_tap && entry.external_tap->handle.channels && entry.external_tap->handle.channels->load() != 0) {
      configs.external = output::external_tap_config(entry.external_tap->handle, external ? external->delay_ms : 0);
    }
  }
  return configs;
}

output::CompositorBridgeSlot MultiviewerApp::compositor_bridge_slot(const LaunchpadOutputBridge& entry,
                                                                    const CustomLayout& layout) const {
  const bool active = active_launchpad == entry.launchpad_name;
  const bool enabled_output = is_output_launchpad(entry.launchpad_name);
  output::CompositorBridgeSlot slot;
  slot.launchpad = entry.launchpad_name;
  slot.layout_key = layout.name;
  slot.boxes = layout.boxes;
  slot.viewer_sources = entry.quadrant_sources;
  slot.bridge = entry.bridge;
  slot.preview = entry.preview;
  if (entry.external_tap) slot.meter = entry.external_tap->handle.meter;
  slot.no_feed = launchpad_overview_open && !enabled_output;
  slot.copy_preview = launchpad_overview_open;  // the overview's card thumbnails
  slot.stream_preview = entry.stream_preview;
  slot.dock_meter_strip = launchpad_dock_meter_strip.count(entry.launchpad_name) != 0;
  if (projected_viewer && ((enabled_output && config.solo_mode_on_outputs) || (active && !enabled_output))) {
    const std::size_t n = *projected_viewer;
    slot.layout_key = layout.name + "__solo";
    slot.boxes = {solo_box()};
    std::vector<std::optional<std::string>> solo(std::max<std::size_t>(entry.quadrant_sources.size(), 1));
    solo[0] = n < entry.quadrant_sources.size() ? entry.quadrant_sources[n] : std::nullopt;
    slot.viewer_sources = std::move(solo);
  }
  return slot;
}

void MultiviewerApp::feed_compositor(std::vector<output::CompositorBridgeSlot> bridge_slots) {
  if (bridge_slots.empty()) {
    if (std::optional<output::CompositorThread> running = std::exchange(compositor, std::nullopt)) running->stop();
    stop_retiring_bridges();
    return;
  }
  std::vector<output::CompositorSourceSlot> source_slots_in;
  source_slots_in.reserve(output_sources.size());
  for (const OutputSource& output : output_sources) {
    const MultiviewerViewer& v = output.viewer;
    output::CompositorSourceSlot slot;
    slot.name = output.name;
    slot.frame = v.frame_slot ? v.frame_slot : std::make_shared<TryLockSlot<ndi::SharedVideoFrame>>();
    slot.tally = v.tally;
    slot.channels = v.audio_channels;
    slot.meter = v.meters;
    slot.frame_counter = v.frame_counter;
    slot.fps = v.estimated_fps;
    source_slots_in.push_back(std::move(slot));
  }
  if (!compositor) {
    output::CompositorInput first;
    first.fps = std::max<std::uint32_t>(config.output_fps, 1);
    compositor = output::CompositorThread::start(std::move(first));
  }
  auto guard = compositor->input->lock();
  if (guard.poisoned()) return;
  output::CompositorInput& input = *guard;
  input.sources = std::move(source_slots_in);
  input.bridges = std::move(bridge_slots);
  input.meter_orange_db = meter_orange_db;
  input.meter_red_db = meter_red_db;
  input.show_names = config.ndi_output_show_names;
  input.show_tally = config.ndi_output_show_tally;
  input.show_audio = config.ndi_output_show_audio;
  input.framed = config.viewer_display_mode == config::ViewerDisplayMode::Framed;
  input.source_captions = config.source_captions;
  input.fps = config.output_fps;
  input.offline_since = offline_since;
  input.offline_slate_path = config.offline_slate_path;
}

void MultiviewerApp::force_refresh_launchpad_output_sources() {
  clear_output_sources();
  std::vector<BridgeOutputTap> taken;
  for (LaunchpadOutputBridge& entry : output_bridges) {
    entry.stream_preview.reset();
    {
      auto guard = entry.preview->lock();
      if (!guard.poisoned()) guard->clear();
    }
    if (entry.embedded_tap) taken.push_back(*std::exchange(entry.embedded_tap, std::nullopt));
  }
  for (const BridgeOutputTap& tap : taken) media_engine.unregister_audio_tap(tap.key, tap.tap_id);
}

}  // namespace ovrex::core
