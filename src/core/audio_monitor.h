#pragma once
// The audio monitor: the "audio-monitor" thread that plays one viewer's audio on the local
// output chain. It reads the viewer's tap (frames of eight interleaved stereo pairs), mixes the
// selected pairs into one stereo pair, holds a short buffer back, converts to the device's rate
// and pushes into the chain's queue.
//
// Threading: the thread shares only lock-free and atomic values: the tap queue (the thread is
// its only consumer), the tap's channel count and rate (read only), the chain's queue (through
// its own producer) and the stop flag (set by the owner on the main thread). It takes no lock.
// Everything moves in whole stereo frames (left, right), so channels never swap.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_chain.h"
#include "audio/resampler.h"

namespace ovrex::core {

inline constexpr std::size_t kStereoPairCount = 8;
// Which stereo pairs of a viewer's audio are used; pair 1 first.
using StereoPairMask = std::array<bool, kStereoPairCount>;
inline constexpr StereoPairMask kAllStereoPairs{true, true, true, true, true, true, true, true};

// The hold-back in ms from the value of MULTIVIEW_AUDIO_PREROLL_MS: 8 when absent or not a
// number; otherwise the number clamped to 0..50 (infinity gives 50; NaN gives 0).
double preroll_ms_from_env(const std::optional<std::string>& value);
// The hold-back in samples at `source_rate` (at least 1 Hz): round(ms / 1000 × rate) stereo
// samples, lowered to a whole number of stereo frames; 0 when ms is not above 0.
std::size_t holdback_samples(double preroll_ms, std::uint32_t source_rate);

// One flush moves at most this many samples.
inline constexpr std::size_t kMaxFlushSamples = 128;

// The monitor's own FIFO of mixed stereo samples (interleaved left, right).
using MonitorBuffer = std::deque<float>;

// Moves samples beyond the hold-back from the front of `buffer` into `producer`: at least one
// stereo frame, at most kMaxFlushSamples, resampled from `source_rate` to `device_rate` unless
// they are equal or either is 0.
void flush_ring(MonitorBuffer& buffer, std::uint32_t source_rate, audio::AudioProducer& producer,
                std::uint32_t device_rate, audio::StereoResampler& resampler, double preroll_ms);

// Mixes one tap frame (16 floats): the average of the masked pairs among the first
// `active_pairs`; silence when none is selected.
std::array<float, 2> mix_tap_frame(const float* frame, const StereoPairMask& mask, std::size_t active_pairs);

// What a monitor thread is started with.
struct AudioMonitorInputs {
  StereoPairMask mask = kAllStereoPairs;
  std::shared_ptr<audio::TapQueue> tap_queue;
  std::shared_ptr<std::atomic<std::size_t>> tap_channels;
  std::shared_ptr<std::atomic<std::uint32_t>> tap_sample_rate;
  audio::AudioProducer producer;
  std::uint32_t device_rate_at_start = 0;
  std::size_t pairs_limit = 4;
};

// A running (or stopping) monitor thread. The owner sets `stop`; the thread then ends after its
// current pass and sets `finished`.
struct AudioMonitorHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> finished;
  std::thread thread;
};

// Starts "audio-monitor" with `inputs`. The program stops when the thread cannot be created.
AudioMonitorHandle spawn_audio_monitor(AudioMonitorInputs inputs);

}  // namespace ovrex::core
