#pragma once
// One tile of the current layout: at most one NDI source, through the media engine's shared
// receiver. A viewer never owns a receiver; it is one user of the receiver under its media key
// and keeps shared handles on the receiver's published values.
//
// Threading: a viewer belongs to the engine's main thread. The handles it keeps point at values
// that the receiver's capture thread writes: the slots are only try-locked here, the counters
// and flags are atomics, the tap buffers are lock-free queues that only this side pops.

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/visualizer.h"
#include "common/clock.h"
#include "common/retry_pace.h"
#include "common/try_lock_slot.h"
#include "ndi/media_engine.h"
#include "ndi/processed_frame.h"
#include "output/widget_signature.h"

namespace ovrex::core {

inline constexpr std::size_t kViewerMeterChannels = 16;
inline constexpr std::size_t kViewerTapBufferSamples = 96'000;
inline constexpr std::size_t kFrameTimesCapacity = 60;
// The frame rate is measured over at least this long.
inline constexpr std::chrono::milliseconds kFpsWindow{500};

struct MultiviewerViewer {
  std::shared_ptr<ndi::SharedMediaSource> shared_source;
  std::optional<std::string> media_key;  // "url::" + URL: the key this viewer is a user of
  std::shared_ptr<TryLockSlot<ndi::SharedVideoFrame>> frame_slot;
  std::shared_ptr<TryLockSlot<std::optional<ndi::VideoFrameMeta>>> meta_slot;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::shared_ptr<std::atomic<std::uint8_t>> latency_mode;
  std::shared_ptr<std::atomic<bool>> reconnect_requested;
  std::vector<Clock::time_point> frame_times;  // capacity kFrameTimesCapacity
  std::shared_ptr<std::atomic<std::uint64_t>> frame_counter;
  audio::SharedVisualizerState meters;
  std::shared_ptr<audio::TapQueue> tap_buffer_a;
  std::shared_ptr<audio::TapQueue> tap_buffer_b;
  std::shared_ptr<std::atomic<std::size_t>> audio_channels;
  std::shared_ptr<std::atomic<std::uint32_t>> audio_sample_rate;
  ndi::SharedVideoFrame display_frame;  // null: nothing to show
  // `display_frame` came before the last connection loss the pickup saw: it is a picture of the
  // lost connection, not of the source since it came back.
  bool picture_predates_loss = false;
  std::optional<std::uint64_t> tap_a;
  std::optional<std::uint64_t> tap_b;
  std::optional<ndi::VideoFrameMeta> frame_info;
  std::optional<std::size_t> source_index;  // the source slot this viewer was connected to
  Clock::time_point fps_sample_at{};
  std::uint64_t frame_counter_base = 0;
  std::shared_ptr<TryLockSlot<ndi::TallyState>> tally;
  std::shared_ptr<TryLockSlot<ndi::ReceiverPerformance>> performance;
  std::uint32_t frames_taken = 0;
  // The receiver's frame count when the main loop last looked (0: no frame seen yet); tells a new
  // frame apart without holding the previous picture.
  std::uint64_t frames_seen = 0;
  // The receiver's lost connections as the main loop last saw them.
  ndi::ConnectionLossWatch connection_loss;
  float estimated_fps = 0.0f;
  // `estimated_fps` was carried over from the receiver this one replaced (the same source at its
  // former address): it stands until this receiver has counted frames, then is measured afresh.
  bool fps_carried = false;
  // After a connection to the saved source that failed, the pace of the next tries (the engine's
  // keeper of saved sources); not failing while nothing failed.
  RetryPace connect_retry;
  std::optional<ndi::NdiBandwidth> bandwidth_override;  // none: the engine's bandwidth
  std::optional<ndi::NdiBandwidth> bandwidth_in_use;
  std::optional<Clock::time_point> last_frame_at;
  // Changes whenever the engine lets go of the pictures this record showed (a new connection, an
  // emptied viewer, a new viewer); never repeats within the process. Whatever a front end made
  // from the earlier pictures (a texture) belongs to the generation it was made in.
  std::uint64_t picture_generation = 0;

  // An empty viewer: no connection, meters for 16 channels, two empty tap buffers, no audio
  // (0 channels at 48,000 Hz), timers at `now`.
  static MultiviewerViewer create(Clock::time_point now);

  // The one pickup of every viewer record, run once per frame by whichever front end drives the
  // engine, never waiting: with `keep_picture` the receiver's newest picture becomes
  // `display_frame` when it differs from the one shown; without, no picture is held. A new frame
  // (told by the receiver's count once it counts, else by the picture) is counted in
  // `frames_taken` and sets `last_frame_at` to `now`; the newest frame information becomes
  // `frame_info`, and the frame rate is estimated. When the receiver lost its connection to the
  // source since the last pickup, first `frame_info` goes, the rate goes back to 0, measured
  // afresh from the frames counted after `now`, the meters fall to silence and the picture shown
  // is marked as one of the lost connection: nothing measured on the lost connection stays. True
  // when the picture shown changed.
  bool pick_up_frame(Clock::time_point now, bool keep_picture = true);

  // A new picture generation: the pictures shown so far are let go of by the front ends.
  void retire_picture();

  // No frame information and no rate: the rate is measured afresh from the frames the receiver
  // counts after `now`.
  void forget_measurements(Clock::time_point now);

  // The one frame-rate estimator of every viewer record (the layout's viewers and the receivers
  // kept for the program outputs): once kFpsWindow or more has passed since `fps_sample_at`, the
  // rate is the frames counted since `frame_counter_base` per elapsed second; `estimated_fps`
  // becomes that rate when it was 0, else 0.3 × rate + 0.7 × its previous value; the count and
  // `now` become the next base. A carried rate (`fps_carried`) stands while no frame is counted
  // and is replaced, not blended, by the first rate measured. Nothing happens without a
  // receiver's counter or while `now` reads before `fps_sample_at`.
  void estimate_frame_rate(Clock::time_point now);

  // Drops the local connection state without telling the media engine: every handle on the
  // receiver (the tally's too), the key and tap ids, the tap buffers' contents, the picture
  // facts, the frame count and the measured rate; the meters go to silence (waiting for their
  // lock). Latency mode and reconnect flag stay until the next connection. Callers that end a
  // viewer's use of a receiver release it first (MultiviewerApp).
  void cleanup_with_mode(Clock::time_point now);
};

// A picture for the window: 8-bit RGBA, tightly packed.
struct ColorImage {
  std::array<std::size_t, 2> size{0, 0};  // width, height
  std::vector<std::uint8_t> rgba;
};

// A widget picture the window rendered: the settings it was drawn for, when it was drawn and last
// used, and the picture (16-bit samples holding 10-bit values).
struct WidgetFrameEntry {
  output::WidgetSignature signature;
  Clock::time_point rendered_at{};
  std::chrono::system_clock::time_point drawn_for{};  // the wall time the picture shows
  Clock::time_point last_used{};
  ndi::SharedVideoFrame frame;
};

namespace viewer {
// Each 16-bit sample (a 10-bit value) shifted right by 2 into one byte; samples / 4 pixels.
ColorImage color_image_from_video_rgba(std::array<std::size_t, 2> size, const std::vector<std::uint16_t>& samples);
}  // namespace viewer

}  // namespace ovrex::core
