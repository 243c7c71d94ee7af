#pragma once
// The diagnostic single-source viewer: one connection at a time through its own media engine,
// the picture with audio meters, statistics, PTZ and receive settings.
//
// Threading: every member belongs to the main (GUI) thread, except the cells shared with the
// current receiver (written by its capture thread, read here with try-lock or atomics), the tap
// cells and `meter_state` (written by the receiver's audio handler) and `shared_stereo_pairs`
// (copied by the audio pump under its mutex).

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/audio_start_retry.h"
#include "audio/visualizer.h"
#include "common/channel.h"
#include "common/owned_threads.h"
#include "framework/discovery_dialog.h"
#include "framework/shell.h"
#include "framework/update/update_manager.h"
#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_source.h"
#include "ndi/ptz.h"
#include "viewer/audio_pump.h"
#include "viewer/source_choice.h"
#include "viewer/stats_text.h"

namespace ovrex::viewer {

inline constexpr std::size_t kViewerAudioChannels = 16;
inline constexpr std::uint32_t kViewerAudioBufferMs = 400;
inline constexpr std::size_t kLatencyHistory = 300;
// The source list is read from the finder, without waiting, at most this often.
inline constexpr std::chrono::seconds kFinderFollowInterval{2};

// The Help menu's "🔄 Check for Updates": a manual check (UpdateManager::check_now), which opens
// the update window; nothing while a check or an installation runs.
void request_update_check(framework::update::UpdateManager& record);

class NdiViewerApp : public framework::App {
 public:
  using Clock = std::chrono::steady_clock;

  // What the creator has gathered before the viewer is built: the finder (none when the NDI
  // runtime could not start) or how to make one (its first discovery then makes it, off the
  // main thread, as priming it takes seconds), the stored dark-mode setting, the command line's
  // `fullres`, and how a changed colour scheme is stored. The receivers' clock (when their
  // counters are sampled) must outlive the viewer.
  struct Start {
    std::optional<ndi::NdiFinder> finder;
    std::function<std::optional<ndi::NdiFinder>()> make_finder;
    bool dark_mode = true;
    bool fullres = false;
    std::function<void(bool dark)> store_dark_mode;
    const ovrex::Clock* receiver_clock = &system_clock();
  };
  // Continues the creator: the NDI configuration's discovery string, the update record, an
  // empty media engine and source list, the start state, then a first discovery.
  static std::unique_ptr<NdiViewerApp> create(Start start);
  ~NdiViewerApp() override;

  void ui(framework::ShellContext& shell) override;
  void on_exit() override;

  // ---- Discovery (main thread) ----
  // Starts a discovery pass on a thread of its own (after re-creating the finder there when
  // `recreate`, or when there is none yet and the viewer knows how to make one) and returns at
  // once; a request while a pass runs is queued behind it. The frame adopts the result.
  void refresh_sources_internal(bool recreate);
  // Never waits: the result of a finished pass becomes the source list (and its finder the
  // finder), then the selected source is found again by its URL. True when a result came.
  bool adopt_discovery();
  bool discovery_pending() const { return discovery_.has_value(); }
  // Never waits: once kFinderFollowInterval has passed since the finder was last read, and while
  // no discovery pass runs, the finder's current list is read; a list that differs becomes the
  // source list (logged as a pass's is), and the selected source is found again by its URL.
  void follow_finder(Clock::time_point now);
  // Applies a source menu's or panel's choice: selects it, then asks the next frame to
  // reconnect while a receiver exists, else connects at once.
  void choose_source(std::size_t index);
  void apply_menu_action(const SourceMenuAction& action);
  // A receive setting (bandwidth, colour format, transport preference) changed: reconnect to
  // the selected source (in the next frame while a receiver exists), if there is one.
  void receive_settings_changed();

  // ---- Connection ----
  // Replaces the connection with one to `sources[index]` (after the transport re-pick). An
  // index outside the list does nothing.
  void connect_to_source(std::size_t index);
  // Ends the current connection and the audio pump; resets the meters.
  void shutdown_pipeline();
  bool connected() const { return connection_key.has_value(); }

  // ---- Frame parts ----
  // Takes a new picture from the receiver, if any, updates the statistics and uploads it. When
  // the receiver lost its connection to the source since the last look, the source counts as lost
  // first: nothing measured on the lost connection stays (statistics as after a new connection,
  // no picture, silent meters) and the status says so. A lost source's next picture is the first
  // one whose frame information has arrived since (its last picture stays in the receiver's slot
  // without any); the statistics start afresh with it, as with a new connection's first (the
  // receiver's counters start afresh with the connection on their own).
  void pick_up_picture(framework::TextureRegistry& textures, Clock::time_point now);
  // The connection's source was lost and no picture has come from it since.
  bool waiting_for_lost_source() const { return source_lost_; }
  // Typed source numbers among this frame's events.
  void handle_typed_numbers(const framework::InputLog& input, Clock::time_point now);
  // The deferred reconnect of a choice made while connected.
  void run_deferred_reconnect();
  // Turns the monitoring output on or off as the settings button does.
  void toggle_audio();

  // Drawing, each within the current toolkit window.
  void menu_bar(framework::ShellContext& shell);
  void settings_menu();
  void meter_threshold_row(const char* caption, float& threshold, float lower);
  void select_source_menu(SourceMenuAction& action);
  void switch_source_menu(SourceMenuAction& action);
  void render_source_menu_items(const std::vector<ndi::NdiSource>& list, SourceMenuAction& action);
  void connection_status_panel();
  void video_stats();
  void stats_bar();
  void sources_panel();
  void central_panel();
  void ptz_panel();
  // The pan/tilt pad of the PTZ panel with its top-left corner at (x, y).
  void ptz_pad(float x, float y);
  void draw_meters(float left, float top, float right, float bottom);

  // The transport kind of the connection (see the statistics texts).
  int connection_transport_kind() const;
  // What the statistics show now: the viewer's figures and the receiver's counters (try-locked:
  // none while the capture thread writes them).
  StatsInput stats_input() const;

  // Discovery and connection.
  std::optional<ndi::NdiFinder> finder;
  std::vector<ndi::NdiSource> sources;
  bool uses_discovery_server = false;
  framework::DiscoveryServerDialog discovery_dialog;
  std::optional<std::size_t> selected_source;  // always an index of `sources` when present
  std::optional<std::string> selected_url;     // the identity of the selected source
  ndi::MediaEngine media_engine;
  std::optional<std::string> connection_key;
  std::string connected_name;  // the name of the connection's source
  std::string status_text = "No connection";

  // The current receiver: `picture_source` while connected (frame and information slots,
  // PTZ); `receiver` until the next successful connection (reconnect request, latency mode,
  // counters).
  std::shared_ptr<ndi::SharedMediaSource> receiver;
  std::shared_ptr<ndi::SharedMediaSource> picture_source;
  std::optional<ndi::PtzHandle> ptz_handle;

  // Audio.
  audio::AudioChain audio_chain;
  audio::AudioStartRetry audio_start_retry;  // main thread: the pace of the output's start
  std::optional<std::uint64_t> audio_tap_id;
  std::shared_ptr<std::atomic<std::uint32_t>> tap_sample_rate = std::make_shared<std::atomic<std::uint32_t>>(48000);
  std::shared_ptr<std::atomic<std::size_t>> tap_channel_count = std::make_shared<std::atomic<std::size_t>>(0);
  audio::SharedVisualizerState meter_state;
  std::array<bool, kPumpMaxPairs> stereo_pairs{true, true, true, true, true, true, true, true};
  std::shared_ptr<StereoPairFlags> shared_stereo_pairs = std::make_shared<StereoPairFlags>();
  AudioPumpThread audio_pump;
  std::uint32_t audio_rate = 0;

  // Picture and statistics.
  std::optional<framework::TextureHandle> video_texture;
  std::optional<std::pair<std::size_t, std::size_t>> texture_size;
  const void* last_frame_identity = nullptr;
  std::optional<ndi::VideoFrameMeta> frame_info;
  std::optional<std::int64_t> last_counted_timecode;
  std::uint32_t frame_count = 0;
  std::vector<Clock::time_point> frame_times;
  float fps = 0;
  std::uint64_t bytes_in_window = 0;
  Clock::time_point rate_window_start;
  float mbps = 0;
  Clock::time_point last_texture_upload;
  std::deque<float> latency_history;
  float latency_peak_ms = 0;
  TypedSourceNumber pending_digits;
  bool short_picture_logged = false;  // a picture with too few samples was reported
  std::vector<std::uint8_t> upload_bytes;  // reused

  // Settings (not stored, except the colour scheme).
  bool dark_mode = true;
  bool proxy_mode = true;
  bool audio_enabled = false;
  bool show_meters = true;
  bool show_ptz_panel = false;
  std::uint8_t latency_mode = 0;
  std::uint8_t color_format = 2;
  std::uint8_t transport_preference = 0;
  std::uint32_t max_texture_fps = 60;
  float meter_green_threshold_db = -18.0f;
  float meter_red_threshold_db = -6.0f;

  // Built from the compiled-in update configuration (OVREX_UPDATE_ENDPOINTS may replace the
  // endpoints); its start-up check is pending. The frame polls it and draws its window after the
  // panels.
  framework::update::UpdateManager update_manager = framework::update::build_update_manager();
  std::function<void(bool dark)> store_dark_mode;
  framework::TextureRegistry* textures = nullptr;  // the shell's, known from the first frame
  std::function<std::optional<ndi::NdiFinder>()> make_finder;  // none: the finder cannot be made again

 private:
  // What a discovery pass hands back: the finder it used or made (none when making one failed)
  // and the sources it found.
  struct DiscoveryResult {
    std::optional<ndi::NdiFinder> finder;
    std::vector<ndi::NdiSource> found;
    bool made = false;  // the pass made a new finder
  };

  explicit NdiViewerApp(const ovrex::Clock& receiver_clock);
  void start_discovery(bool recreate);
  // The list a discovery pass or the finder gave becomes the source list.
  void adopt_sources(std::vector<ndi::NdiSource> found);
  void stop_pump();
  void release_texture();
  void resolve_selection();
  // Statistics and picture as a new connection starts them: nothing counted, measured or shown.
  void start_statistics(Clock::time_point now);
  void silence_meters();
  void lose_source(Clock::time_point now);

  // The current receiver's lost connections as the frames last saw them, and whether its source
  // is lost now (no picture since the loss).
  ndi::ConnectionLossWatch connection_loss_;
  bool source_lost_ = false;
  // When the finder's list was last read (by a discovery pass or follow_finder).
  std::optional<Clock::time_point> last_finder_read_;

  // The discovery pass running now (main thread); a pass asked for meanwhile, and whether it
  // re-creates the finder.
  std::optional<ChannelReceiver<DiscoveryResult>> discovery_;
  std::optional<bool> queued_discovery_;
  // The discovery threads; last, so they are joined before anything else goes.
  OwnedThreads discovery_threads_;
};

}  // namespace ovrex::viewer
