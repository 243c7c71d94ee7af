#pragma once
// The engine's entry for one launchpad's program output: which launchpad, its layout and the
// source of each of its viewers, the output bridge with its encoders and audio mixer, the buffer
// the compositor copies the launchpad's canvas into, and the audio taps feeding the mixer.
//
// Threading: the entry belongs to the main thread. `bridge` and `preview` are shared with the
// output compositor and used only under their own locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/input.h"
#include "common/clock.h"
#include "ndi/media_engine.h"
#include "output/compositor_input.h"
#include "output/output_bridge.h"

namespace ovrex::core {

// An audio tap on a shared NDI receiver.
struct BridgeOutputTap {
  std::string key;  // the receiver's media key
  ndi::AudioTapHandle handle;
  std::uint64_t tap_id = 0;
};

// An audio tap on an input device.
struct ExternalBridgeAudioTap {
  std::string device_name;
  audio::InputTapHandle handle;
  std::size_t channel_offset = 0;
  std::size_t channel_count = 0;
  std::uint64_t tap_id = 0;
};

// Samples of one whole canvas in the preview buffer (1920 x 1080, four per pixel).
inline constexpr std::size_t kPreviewCanvasSamples = std::size_t{1920} * 1080 * 4;

struct LaunchpadOutputBridge {
  std::string launchpad_name;
  std::string layout;
  std::vector<std::optional<std::string>> quadrant_sources;  // by viewer number - 1
  output::SharedOutputBridge bridge;
  output::SharedPreview preview;  // empty until the compositor copies a canvas into it
  std::optional<BridgeOutputTap> embedded_tap;
  std::optional<ExternalBridgeAudioTap> external_tap;
  // The live preview of the stream clients while one watches this (active) launchpad; null
  // otherwise. Its throttle lives in it, on the compositor's thread.
  output::SharedStreamPreview stream_preview;
  // The bridge's `enabled` flag as last seen by the output driver under the bridge's lock; the
  // driver counts it while the compositor holds the lock.
  bool enabled_seen = false;
  // Likewise the bridge's start error (OutputBridge::start_error) as last seen.
  std::optional<std::string> start_error_seen;
};

}  // namespace ovrex::core
