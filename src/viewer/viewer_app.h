#pragma once
// The diagnostic single-source viewer's application object and its start state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/visualizer.h"
#include "framework/shell.h"
#include "framework/update/update_manager.h"
#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_source.h"

namespace ovrex::viewer {

inline constexpr std::size_t kViewerAudioChannels = 16;
inline constexpr std::uint32_t kViewerAudioBufferMs = 400;
inline constexpr std::uint32_t kViewerSampleRate = 48000;

class NdiViewerApp : public framework::App {
 public:
  // What the creator has gathered before the viewer is built: the finder (none when the NDI
  // runtime could not start), the stored dark-mode setting and the command line's `fullres`.
  struct Start {
    std::optional<ndi::NdiFinder> finder;
    bool dark_mode = true;
    bool fullres = false;
  };
  // Continues the creator: the NDI configuration's discovery string, the update record, an
  // empty media engine and source list, the start state, then a first discovery.
  static std::unique_ptr<NdiViewerApp> create(Start start);

  void ui(framework::ShellContext& shell) override;
  void on_exit() override;

  // Reads the finder's sources (waiting for them unless `force`, which re-creates the finder).
  void refresh_sources_internal(bool force);

  std::optional<ndi::NdiFinder> finder;
  std::vector<ndi::NdiSource> sources;
  ndi::MediaEngine media_engine;
  // Built from the compiled-in update configuration; its start-up check is pending. Polled and
  // shown by the frame once the window's menus and hosted windows are drawn.
  framework::update::UpdateManager update_manager = framework::update::build_update_manager();
  audio::AudioChain audio_chain;
  std::shared_ptr<audio::AudioVisualizerState> meters;
  std::uint32_t output_sample_rate = kViewerSampleRate;

  bool dark_mode = true;
  bool proxy = true;
  bool audio_monitoring = false;
  bool meters_shown = true;
  bool discovery_server = false;
  bool ptz_panel_shown = false;
  std::uint8_t latency_mode = 0;
  std::uint8_t color_format_choice = 2;  // RGBX/RGBA
  std::uint8_t transport_preference = 0;  // automatic
  std::uint32_t max_texture_uploads_per_second = 60;
  float meter_orange_db = -18.0f;
  float meter_red_db = -6.0f;
  std::uint8_t stereo_pairs = 0xFF;  // all eight pairs on
  std::string status_text = "No connection";
  std::optional<std::size_t> selected_source;
  std::vector<double> frame_times;  // room for 60 entries
  std::chrono::steady_clock::time_point created_at;

 private:
  NdiViewerApp();
};

}  // namespace ovrex::viewer
