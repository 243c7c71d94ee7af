/*
 * Runs the viewer's main-thread logic. Discovery passes run on their own thread and hand back
 * their finder and sources through a one-slot channel, which each frame polls without waiting. The
 * selection is kept by URL and found again in every new list. Connecting goes through the media
 * engine and starts an audio tap and pump. Each `ui` call then adopts discovery, follows the
 * finder, handles typed numbers and deferred reconnects, picks up the newest picture (rates,
 * texture upload), follows the tap's sample rate, and lays out the panels.
 */
#include "viewer/viewer_app.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <imgui.h>

#include "common/log.h"
#include "framework/icon_font.h"
#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/update_window.h"
#include "ndi/ndi_config.h"
#include "viewer/stats_text.h"

namespace ovrex::viewer {

void request_update_check(framework::update::UpdateManager& record) { record.check_now(); }

// Both time points start at construction, so the first rate window and upload interval measure
// from then; 60 slots suit about a second of frame times at 60 fps before the vector grows.
NdiViewerApp::NdiViewerApp(const ovrex::Clock& receiver_clock)
    : media_engine(receiver_clock),
      audio_chain(audio::AudioChainConfig{std::nullopt, kViewerAudioChannels, kViewerAudioBufferMs}),
      meter_state(audio::make_visualizer_state(kViewerAudioChannels)),
      rate_window_start(Clock::now()),
      last_texture_upload(Clock::now()) {
  frame_times.reserve(60);
}

// Output is disabled before the pipeline is shut down, so the device stops pulling from the chain
// before the pump feeding it is stopped and the engine connection detached.
NdiViewerApp::~NdiViewerApp() {
  audio_chain.disable_output();
  shutdown_pipeline();
  finder.reset();
}

// Built with `new` because the constructor is private, which `make_unique` cannot reach. The first
// refresh makes a finder on the discovery thread when none was given but a maker was.
std::unique_ptr<NdiViewerApp> NdiViewerApp::create(Start start) {
  std::unique_ptr<NdiViewerApp> app(new NdiViewerApp(*start.receiver_clock));
  app->finder = std::move(start.finder);
  app->make_finder = std::move(start.make_finder);
  app->update_manager.startup_check_pending = true;
  app->dark_mode = start.dark_mode;
  app->proxy_mode = !start.fullres;
  app->store_dark_mode = std::move(start.store_dark_mode);
  app->uses_discovery_server = ndi::NdiConfig::load().get_discovery_string().has_value();
  app->refresh_sources_internal(false);
  return app;
}

// ---- Discovery ----

void NdiViewerApp::refresh_sources_internal(bool recreate) {
  // While a pass runs, requests merge into one queued pass: if any of them asked to recreate, the
  // queued pass recreates.
  if (discovery_) {
    queued_discovery_ = queued_discovery_.value_or(false) || recreate;
    return;
  }
  if (!finder && !make_finder) {
    std::fputs("[Debug Viewer] ERROR: No NDI finder available!\n", stderr);
    return;
  }
  start_discovery(recreate);
}

void NdiViewerApp::start_discovery(bool recreate) {
  // A new finder is made when the caller asks for one (the configuration changed), and by the
  // first pass when the viewer was given none; only the first is announced as a re-creation.
  const bool make_new = make_finder && (recreate || !finder);
  // With no maker and no finder there is nothing to discover with.
  if (!make_new && !finder) return;
  if (make_new && recreate) std::fputs("[Debug Viewer] Recreating NDI finder with new configuration...\n", stderr);
  // An existing finder is moved into the thread for the pass, so the main thread holds none until
  // `adopt_discovery` takes it back.
  std::optional<ndi::NdiFinder> lent;
  if (!make_new) {
    lent = std::move(finder);
    finder.reset();
  }
  std::function<std::optional<ndi::NdiFinder>()> make;
  if (make_new) make = make_finder;
  // Capacity 1 suffices because the thread sends exactly one result.
  auto [sender, receiver] = make_channel<DiscoveryResult>(1);
  discovery_.emplace(std::move(receiver));
  discovery_threads_.start_named(
      "ndi-finder", "failed to spawn ndi-finder thread",
      [lent = std::move(lent), make = std::move(make), sender = std::move(sender)]() mutable {
        DiscoveryResult result;
        // An empty `lent` means this pass must make the finder; if `make` also returns none, the
        // result carries no finder and no sources.
        if (!lent) {
          result.made = true;
          lent = make();
        }
        if (lent) {
          std::fputs("[Debug Viewer] Refreshing NDI sources...\n", stderr);
          result.found = lent->wait_for_sources();
        }
        result.finder = std::move(lent);
        sender.send(std::move(result));
      });
}

// Empty means the pass still runs. Any other poll ends it, so the thread is reaped before the
// result is used.
bool NdiViewerApp::adopt_discovery() {
  if (!discovery_) return false;
  std::optional<DiscoveryResult> done;
  const ChannelPoll poll = discovery_->try_recv(done);
  if (poll == ChannelPoll::Empty) return false;
  discovery_.reset();
  discovery_threads_.reap();
  // When the thread ended without sending, the source list stays as it was.
  if (poll == ChannelPoll::Disconnected) {
    std::fputs("[Debug Viewer] ERROR: Discovery ended without a result\n", stderr);
  } else if (done->made && !done->finder) {
    log_line("Warning: Could not create NDI finder. Make sure NDI SDK is installed.");
  } else {
    // The discovery string is re-read only when a new finder was made, since only that follows a
    // configuration change.
    if (done->made) uses_discovery_server = ndi::NdiConfig::load().get_discovery_string().has_value();
    // The old finder is destroyed before the adopted one takes its place.
    finder.reset();
    finder = std::move(done->finder);
    last_finder_read_ = Clock::now();
    adopt_sources(std::move(done->found));
  }
  // A queued pass starts only now, so it runs with the finder just adopted.
  if (const std::optional<bool> queued = std::exchange(queued_discovery_, std::nullopt)) refresh_sources_internal(*queued);
  return poll == ChannelPoll::Value;
}

void NdiViewerApp::follow_finder(Clock::time_point now) {
  if (!finder || discovery_) return;
  // Skips reads within kFinderFollowInterval: read at 10.0 s, a call at 11.5 s returns, one at
  // 12.0 s reads. A `now` earlier than the last read is not skipped.
  if (last_finder_read_ && now >= *last_finder_read_ && now - *last_finder_read_ < kFinderFollowInterval) return;
  last_finder_read_ = now;
  std::vector<ndi::NdiSource> found = finder->current_sources();
  // An unchanged list is not adopted again, so the source log and selection stay as they are.
  if (found != sources) adopt_sources(std::move(found));
}

void NdiViewerApp::adopt_sources(std::vector<ndi::NdiSource> found) {
  sources = std::move(found);
  std::fprintf(stderr, "[Debug Viewer] Found %zu NDI sources via %s\n", sources.size(),
               uses_discovery_server ? "Discovery Server" : "mDNS");
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::fprintf(stderr, "[Debug Viewer]   %zu: %s (%s)\n", i, sources[i].name.c_str(), sources[i].url.c_str());
  }
  resolve_selection();
}

// `selected_url` survives a list without it, so a source that comes back is selected again by a
// later list.
void NdiViewerApp::resolve_selection() {
  selected_source.reset();
  if (!selected_url) return;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].url == *selected_url) {
      selected_source = i;
      return;
    }
  }
}

// While a receiver exists the switch waits for `run_deferred_reconnect` in the next frame. An
// index outside the list is ignored.
void NdiViewerApp::choose_source(std::size_t index) {
  if (index >= sources.size()) return;
  selected_source = index;
  selected_url = sources[index].url;
  if (receiver) {
    receiver->reconnect_requested.store(true, std::memory_order_relaxed);
  } else {
    connect_to_source(index);
  }
}

void NdiViewerApp::receive_settings_changed() {
  if (receiver) {
    receiver->reconnect_requested.store(true, std::memory_order_relaxed);
  } else if (selected_source) {
    connect_to_source(*selected_source);
  }
}

void NdiViewerApp::apply_menu_action(const SourceMenuAction& action) {
  if (action.kind == SourceMenuAction::Kind::Select) choose_source(action.index);
  if (action.kind == SourceMenuAction::Kind::Refresh) refresh_sources_internal(false);
}

// ---- Connection ----

void NdiViewerApp::stop_pump() { audio_pump.stop(); }

void NdiViewerApp::release_texture() {
  if (textures && video_texture) textures->release_id(video_texture->id);
  video_texture.reset();
}

// The transport preference may move the choice to another entry of the list, and the selection
// follows the entry actually used.
void NdiViewerApp::connect_to_source(std::size_t picked) {
  if (picked >= sources.size()) return;
  const std::size_t chosen = transport_repick(sources, picked, transport_preference);
  const ndi::NdiSource source = sources[chosen];
  selected_source = chosen;
  selected_url = source.url;

  // The old receiver is told to stop and its audio tap unregistered before the connection is
  // detached.
  if (picture_source) picture_source->stop.store(true);
  if (receiver) receiver->stop.store(true);
  if (const auto old_key = std::exchange(connection_key, std::nullopt)) {
    if (const auto id = std::exchange(audio_tap_id, std::nullopt)) media_engine.unregister_audio_tap(*old_key, *id);
    media_engine.detach(*old_key);
  }
  picture_source.reset();
  ptz_handle.reset();

  std::string key = "url::" + source.url;
  auto attached = media_engine.attach(key, source, ndi::attach_flags(proxy_mode, color_format, latency_mode));
  // On failure the old connection is already gone; `receiver` still points at the old, stopped
  // one.
  if (!attached) {
    status_text = "Failed to connect";
    return;
  }
  connection_key = key;
  connected_name = source.name;
  status_text = connected_status_text(source.name);
  connection_loss_ = {};
  source_lost_ = false;
  start_statistics(Clock::now());

  // A tap replaces the pump: the old one is stopped, and the new one gets its own stop flag plus
  // the tap's queue, channel count and rate cells.
  if (auto tap = media_engine.register_audio_tap(key)) {
    audio_tap_id = tap->id;
    tap_channel_count = tap->channels;
    tap_sample_rate = tap->sample_rate;
    meter_state = tap->meter;
    stop_pump();
    audio_pump = AudioPumpThread(AudioPumpInputs{audio_chain.producer(), std::make_shared<std::atomic<bool>>(false),
                                                 tap_channel_count, shared_stereo_pairs, tap->queue, tap_sample_rate});
  }

  receiver = *attached;
  picture_source = *attached;
  ptz_handle = receiver->ptz_handle();
}

// The stop flag is set before the pump stops and the connection detaches; the tap is unregistered
// before the detach, as in `connect_to_source`.
void NdiViewerApp::shutdown_pipeline() {
  if (picture_source) picture_source->stop.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop_pump();
  if (const auto key = std::exchange(connection_key, std::nullopt)) {
    if (const auto id = std::exchange(audio_tap_id, std::nullopt)) media_engine.unregister_audio_tap(*key, *id);
    media_engine.detach(*key);
  }
  picture_source.reset();
  release_texture();
  silence_meters();
}

void NdiViewerApp::start_statistics(Clock::time_point now) {
  frame_info.reset();
  frame_count = 0;
  release_texture();
  texture_size.reset();
  last_frame_identity = nullptr;
  frame_times.clear();
  fps = 0;
  last_counted_timecode.reset();
  bytes_in_window = 0;
  rate_window_start = now;
  mbps = 0;
  latency_history.clear();
  latency_peak_ms = 0;
  // Set one second back so the first picture's upload is never held by the interval, which is at
  // most 1000 ms.
  last_texture_upload = now - std::chrono::seconds(1);
}

// The meters' writer (the receiver's audio handler) only try-locks them and holds them briefly.
void NdiViewerApp::silence_meters() {
  if (meter_state) meter_state->lock()->reset(system_clock().now());
}

void NdiViewerApp::lose_source(Clock::time_point now) {
  source_lost_ = true;
  start_statistics(now);
  silence_meters();
  status_text = lost_status_text(connected_name);
  std::fprintf(stderr, "[Debug Viewer] Connection to %s lost; waiting for it to return\n",
               ndi::quoted_for_log(connected_name).c_str());
}

void NdiViewerApp::on_exit() {
  stop_pump();
  audio_chain.disable_output();
  shutdown_pipeline();
  finder.reset();
}

// ---- Frame ----

void NdiViewerApp::run_deferred_reconnect() {
  if (!receiver) return;
  if (!receiver->reconnect_requested.exchange(false)) return;
  if (selected_source && *selected_source < sources.size()) connect_to_source(*selected_source);
}

void NdiViewerApp::handle_typed_numbers(const framework::InputLog& input, Clock::time_point now) {
  // Typed numbers count from 1, so "1" picks index 0; `choose_source` ignores numbers past the
  // list.
  const auto number = pending_digits.feed(input.events(), sources.size(), now);
  if (number) choose_source(*number - 1);
}

void NdiViewerApp::pick_up_picture(framework::TextureRegistry& registry, Clock::time_point now) {
  // The registry is recorded before any early return, so `release_texture` can free the texture
  // later even without a connection.
  textures = &registry;
  if (!picture_source) return;
  if (connection_loss_.lost_since_last_look(*picture_source)) lose_source(now);
  if (source_lost_) {
    // The receiver cleared the frame information before it counted the loss, so information
    // found there now is of a frame received since, whose picture is in the slot by then.
    const auto meta = picture_source->frame_meta.try_load();
    // While lost, nothing is shown or counted until frame information arrives again.
    if (!meta || !*meta) return;
    source_lost_ = false;
    // Not even the time spent waiting stays: the rates are measured from this picture on.
    start_statistics(now);
    std::fprintf(stderr, "[Debug Viewer] Receiving %s again\n", ndi::quoted_for_log(connected_name).c_str());
  }
  ndi::SharedVideoFrame picture;
  {
    // If the capture thread holds the slot, this frame skips the picture rather than wait. The
    // pointer identity keeps one picture from being handled twice.
    auto guard = picture_source->latest_frame.mutex().try_lock();
    if (!guard || guard->poisoned()) return;
    const ndi::SharedVideoFrame& held = **guard;
    if (!held || held.get() == last_frame_identity) return;
    last_frame_identity = held.get();
    picture = held;
  }

  if (auto meta = picture_source->frame_meta.try_load(); meta && *meta) {
    frame_info = **meta;
    // Pictures are counted by timecode, so a new picture with the previous timecode adds to
    // neither bytes, fps nor frame count.
    if (!last_counted_timecode || *last_counted_timecode != frame_info->timecode) {
      last_counted_timecode = frame_info->timecode;
      // Two bytes per sample. For 1920x1080 at 4 samples per pixel that is 16,588,800 bytes; 30
      // such pictures in 1.0 s give 497,664,000 × 8 / 1,000,000 ≈ 3981.3 Mbps.
      bytes_in_window += 2 * picture->data.size();
      const double elapsed = std::chrono::duration<double>(now - rate_window_start).count();
      if (elapsed >= 1.0) {
        mbps = static_cast<float>(static_cast<double>(bytes_in_window) * 8.0 / (elapsed * 1'000'000.0));
        bytes_in_window = 0;
        rate_window_start = now;
      }
      frame_times.push_back(now);
      // Only the last 3 s count, and fewer than 5 pictures give 0. Example: 90 times spanning 2.97
      // s give 89 / 2.97 ≈ 29.97 fps.
      std::erase_if(frame_times, [&](Clock::time_point t) { return t <= now - std::chrono::seconds(3); });
      if (frame_times.size() < 5) {
        fps = 0;
      } else {
        const double span = std::chrono::duration<double>(now - frame_times.front()).count();
        fps = span > 0 ? static_cast<float>(static_cast<double>(frame_times.size() - 1) / span) : 0.0f;
      }
      ++frame_count;
    }
  }

  // 60 fps gives 1000/60 = 16 ms; 0 is treated as 1 (1000 ms); above 1000 the quotient 0 is raised
  // to 1 ms.
  const auto interval = std::chrono::milliseconds(std::max<std::uint32_t>(1000 / std::max<std::uint32_t>(max_texture_fps, 1), 1));
  if (!video_texture || frame_count == 0 || now - last_texture_upload >= interval) {
    // Four samples per pixel are needed; a picture with fewer is skipped, and only the first such
    // picture is logged.
    const std::size_t need = picture->width * picture->height * 4;
    if (picture->width == 0 || picture->height == 0 || picture->data.size() < need) {
      if (!short_picture_logged) {
        std::fprintf(stderr, "[Debug Viewer] Skipped a %zux%zu picture with only %zu samples\n", picture->width,
                     picture->height, picture->data.size());
        short_picture_logged = true;
      }
    } else {
      upload_bytes.resize(need);
      // Each sample is shifted right by two bits and truncated to one byte for the texture.
      for (std::size_t i = 0; i < need; ++i) upload_bytes[i] = static_cast<std::uint8_t>(picture->data[i] >> 2);
      const int w = static_cast<int>(picture->width), h = static_cast<int>(picture->height);
      // A texture of the same size is reloaded under the same name; a size change releases the old
      // one first.
      const bool same = video_texture && texture_size && *texture_size == std::pair{picture->width, picture->height};
      if (!same) release_texture();
      video_texture = registry.load("ndi_video", w, h, upload_bytes);
      texture_size = std::pair{picture->width, picture->height};
      last_texture_upload = now;
    }
  }
  status_text = active_status_text(frame_count, fps, mbps);
}

void NdiViewerApp::toggle_audio() {
  if (audio_enabled) {
    audio_chain.disable_output();
    audio_enabled = false;
    return;
  }
  // A zero rate leaves the chain's rate unchanged.
  const std::uint32_t r = tap_sample_rate->load();
  if (r != 0) {
    if (audio_chain.sample_rate() != r) audio_chain.set_sample_rate(r);
    audio_rate = r;
  }
  // The stream is started when there is none or it reported an error; if starting fails, audio
  // stays off.
  if (!audio_chain.has_stream() || audio_chain.stream_error().load(std::memory_order_acquire)) {
    const Status started = audio_chain.ensure_stream();
    if (started.ok()) {
      audio_enabled = true;
    } else {
      std::fprintf(stderr, "Failed to enable audio output: %s\n", started.error().c_str());
    }
  } else {
    audio_enabled = true;
  }
}

void NdiViewerApp::ui(framework::ShellContext& shell) {
  framework::theme::apply_theme(nullptr, dark_mode);
  // Escape closes the viewer unless the discovery dialog is open.
  if (shell.input().count_presses(framework::Key::Escape) > 0 && !discovery_dialog.open) {
    shell.close();
    return;
  }
  const auto now = Clock::now();
  // Discovery runs on its own thread; its result is taken here, and the frames keep coming
  // while it runs.
  adopt_discovery();
  follow_finder(now);
  if (discovery_pending()) shell.request_repaint_after(std::chrono::milliseconds(250));
  if (!ImGui::GetIO().WantTextInput) handle_typed_numbers(shell.input(), now);
  run_deferred_reconnect();
  pick_up_picture(shell.textures(), now);
  if (frame_info) {
    // One entry per UI frame while frame information exists, not per new picture; the list keeps
    // the newest kLatencyHistory (300).
    latency_history.push_back(frame_info->conversion_ms);
    while (latency_history.size() > kLatencyHistory) latency_history.pop_front();
    latency_peak_ms = std::max(latency_peak_ms, frame_info->conversion_ms);
  }
  const std::uint32_t rate = tap_sample_rate->load();
  if (rate != 0 && rate != audio_rate) {
    if (audio_chain.sample_rate() != rate) audio_chain.set_sample_rate(rate);
    audio_rate = rate;
  }
  if (audio_enabled) {
    // A device that cannot start is tried again every 2 s, each new failure text written once.
    for (const std::string& line : audio::poll_output_stream(audio_chain, audio_start_retry, now)) log_line(line);
  }

  menu_bar(shell);
  framework::PanelLayout panels(ImGui::GetFrameHeight());
  // The statistics bar appears only once a picture has been counted.
  if (frame_count != 0) panels.bottom_panel("viewer_stats", [&] { stats_bar(); });
  panels.right_panel("viewer_status", 280, 96, [&] { connection_status_panel(); });
  panels.left_panel("viewer_sources", 300, 96, [&] { sources_panel(); });
  if (show_ptz_panel) panels.right_panel("viewer_ptz", 220, 180, [&] { ptz_panel(); });
  panels.central_panel("viewer_picture", [&] { central_panel(); });

  framework::poll_and_show_update_window(update_manager, shell);
  // A confirmed dialog recreates the finder so the new discovery configuration is used.
  if (discovery_dialog.render(shell)) refresh_sources_internal(true);
  // Repaint pace by latency mode: 0 gives 16 ms, 1 gives 12 ms, 2 and above 8 ms.
  if (picture_source) shell.request_repaint_after(std::chrono::milliseconds(16 - 4 * std::min<int>(latency_mode, 2)));
}

}  // namespace ovrex::viewer
