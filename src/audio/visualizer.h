#pragma once
// Level meters: per-channel RMS levels and held, decaying peaks of the blocks an audio thread
// receives. The state lives in a shared, mutex-guarded cell that the feeding thread only ever
// try-locks (a busy state skips that block) and that readers lock briefly to copy values.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "common/clock.h"
#include "common/poison_mutex.h"

namespace ovrex::audio {

struct AudioVisualizerState {
  // Three sequences of equal length: the state's channel count.
  std::vector<float> levels;                   // RMS of each channel in the latest metered block
  std::vector<float> peaks;                    // held peak of each channel
  std::vector<Clock::time_point> peak_times;   // where each peak's hold and decay are measured from

  // `channels` channels at level and peak 0.0, peak times `now`.
  explicit AudioVisualizerState(std::size_t channels, Clock::time_point now = system_clock().now());

  std::size_t channels() const { return levels.size(); }
  // Resizes all three sequences; new channels start at 0.0 with peak time `now`.
  void resize(std::size_t channels, Clock::time_point now);
  // Levels and peaks back to 0.0, every peak time `now`.
  void reset(Clock::time_point now);
};

// The shared meter state. Writers try-lock it; readers lock it only to copy values.
using SharedVisualizerState = std::shared_ptr<PoisonMutex<AudioVisualizerState>>;
SharedVisualizerState make_visualizer_state(std::size_t channels, Clock::time_point now = system_clock().now());

struct AudioVisualizerConfig {
  std::chrono::nanoseconds hold{0};  // how long a peak is held; zero means 1 ms
  std::chrono::nanoseconds step{0};  // the decay interval; zero means 50 ms
  std::size_t channels = 0;
  float decay = 0.0f;                // factor per decay interval, clamped into 0..1 when used
};

// The meter computation, owned by the one component that feeds the meter.
class AudioVisualizerBackend {
 public:
  // Sizes the state to the configured channel count (waiting for the state's lock).
  static AudioVisualizerBackend with_state(const AudioVisualizerConfig& config, SharedVisualizerState state,
                                           const Clock& clock = system_clock());

  // Meters one block of interleaved samples with `channels` samples per frame. `frames` is the
  // number of frames to measure (0: samples ÷ channels); `now` is when the block arrived. Skips
  // the block when the state is busy or poisoned.
  void process_frame(std::size_t channels, std::size_t frames, std::span<const float> samples,
                     Clock::time_point now);

  const AudioVisualizerConfig& config() const { return config_; }
  const SharedVisualizerState& state() const { return state_; }

 private:
  AudioVisualizerBackend(const AudioVisualizerConfig& config, SharedVisualizerState state, const Clock& clock)
      : config_(config), state_(std::move(state)), clock_(&clock) {}

  AudioVisualizerConfig config_;
  SharedVisualizerState state_;
  const Clock* clock_;  // for the peak times of channels added by a resize
};

}  // namespace ovrex::audio
