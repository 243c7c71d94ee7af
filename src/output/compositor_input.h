#pragma once
// What the output compositor composes: the sources the composed launchpads show, one entry per
// composed launchpad with its output bridge, and the display settings. The launchpad output
// driver replaces the contents under the input's mutex; the compositor copies it once per tick.
// Every shared member is a reference-counted handle, so copies share the same slots.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/visualizer.h"
#include "common/clock.h"
#include "common/poison_mutex.h"
#include "common/try_lock_slot.h"
#include "config/custom_layout.h"
#include "ndi/media_engine.h"
#include "ndi/processed_frame.h"
#include "output/output_bridge.h"
#include "output/stream_preview.h"

namespace ovrex::output {

using SharedFrameSlot = std::shared_ptr<TryLockSlot<ndi::SharedVideoFrame>>;  // null frame: none yet
using SharedTallySlot = std::shared_ptr<TryLockSlot<ndi::TallyState>>;
using SharedPreview = std::shared_ptr<PoisonMutex<std::vector<std::uint16_t>>>;

// One source a composed launchpad shows. The compositor only try-locks the slots.
struct CompositorSourceSlot {
  std::string name;
  SharedFrameSlot frame;                                      // the receiver's newest frame
  SharedTallySlot tally;                                      // null: no tally
  std::shared_ptr<std::atomic<std::size_t>> channels;         // current audio channels (0: none yet)
  audio::SharedVisualizerState meter;                         // per-channel levels for the tile meters
  std::shared_ptr<std::atomic<std::uint64_t>> frame_counter;  // null: none; a change marks a new frame
  float fps = 0.0f;                                           // for the caption token {fps}

  // The slot of a shared receiver: its frame, tally, frame counter, channel count and meter.
  static CompositorSourceSlot from_media_source(std::string name, const std::shared_ptr<ndi::SharedMediaSource>& source,
                                                float fps);
};

// One composed launchpad.
struct CompositorBridgeSlot {
  std::string launchpad;   // key of the per-launchpad canvas, renderer and widget cache
  std::string layout_key;  // the composed layout's name; part of the widget cache keys
  std::vector<config::ViewerBox> boxes;
  std::vector<std::optional<std::string>> viewer_sources;  // by viewer number - 1
  SharedOutputBridge bridge;
  SharedPreview preview;                // receives the canvas when copy_preview is set
  audio::SharedVisualizerState meter;   // the external audio input's meter; null: none
  bool no_feed = false;                 // composed for the preview only
  bool copy_preview = false;
  SharedStreamPreview stream_preview;   // null: no stream client watches this launchpad
  bool dock_meter_strip = false;        // tiles in the left 1863 columns, a meter strip in the right 57
};

struct CompositorInput {
  std::vector<CompositorSourceSlot> sources;
  std::vector<CompositorBridgeSlot> bridges;
  std::map<std::string, std::string> source_captions;         // source name -> caption template
  std::map<std::string, Clock::time_point> offline_since;     // source name -> seen offline since
  std::optional<std::string> offline_slate_path;
  float meter_orange_db = -18.0f;
  float meter_red_db = -6.0f;
  bool show_names = false;
  bool show_tally = false;
  bool show_audio = false;
  bool framed = false;  // "Framed": video inset inside the meters and the title bar
  std::uint32_t fps = 30;
  bool stop = false;    // set by CompositorThread::stop
};

using SharedCompositorInput = std::shared_ptr<PoisonMutex<CompositorInput>>;

}  // namespace ovrex::output
