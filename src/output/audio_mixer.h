#pragma once
// The output audio mixer: one "audio-output-mixer" thread per output bridge with audio. It reads
// up to two taps (the launchpad source's embedded audio and an external input device), folds
// each to one stereo pair, brings the external audio to the embedded audio's rate, delays it,
// mixes the two and cuts the result into chunks of one video frame's duration, which it pushes
// into the bridge's 16-chunk queue.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio/frame_queue.h"
#include "audio/input.h"
#include "audio/resampler.h"
#include "common/drop_oldest_ring.h"
#include "common/poison_mutex.h"
#include "ndi/media_engine.h"

namespace ovrex::output {

// One block of mixed output audio: interleaved stereo, 2 * frames floats.
struct AudioChunk {
  std::vector<float> samples;
  std::size_t frames = 0;
  std::uint32_t sample_rate = 0;
};

// A lock-free bounded queue of chunks that keeps the newest: a push onto a full queue drops the
// oldest chunk first. Any thread may push and pop; chunks leave in the order they entered.
class AudioChunkQueue {
 public:
  static constexpr std::size_t kCapacity = 16;

  explicit AudioChunkQueue(std::size_t capacity = kCapacity) : ring_(capacity) {}
  ~AudioChunkQueue();
  AudioChunkQueue(const AudioChunkQueue&) = delete;
  AudioChunkQueue& operator=(const AudioChunkQueue&) = delete;

  void push_drop_oldest(AudioChunk chunk);
  std::optional<AudioChunk> pop();
  std::size_t size() const { return ring_.size(); }
  std::size_t capacity() const { return ring_.capacity(); }

 private:
  DropOldestRing<AudioChunk*> ring_;  // owns the chunks it holds
};
using SharedAudioChunkQueue = std::shared_ptr<AudioChunkQueue>;

// One tap as the mixer sees it. Copies share the queue and the counters.
struct SharedAudioTapConfig {
  std::array<bool, 8> pair_mask{true, true, true, true, true, true, true, true};
  std::shared_ptr<audio::TapQueue> buffer;                  // whole tap frames (8 stereo pairs)
  std::shared_ptr<std::atomic<std::size_t>> channels;       // the source's current channel count
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;  // Hz
  std::size_t pairs_per_frame = 8;
  std::uint32_t delay_ms = 0;  // used for the external tap only
};

// The mixer's view of a receiver's tap (the launchpad source's embedded audio, the pairs of
// `pair_mask` taking part) and of an input device's tap (all pairs, delayed by `delay_ms`).
SharedAudioTapConfig embedded_tap_config(const ndi::AudioTapHandle& tap, const std::array<bool, 8>& pair_mask);
SharedAudioTapConfig external_tap_config(const audio::InputTapHandle& tap, std::uint32_t delay_ms);

// The mixer's current input. Guarded by the mutex around it (DualTapConfigCell): the main thread
// takes it to swap the taps, the mixer once per pass to copy them.
struct DualTapConfig {
  std::optional<SharedAudioTapConfig> embedded;
  std::optional<SharedAudioTapConfig> external;
};
using SharedDualTapConfig = std::shared_ptr<PoisonMutex<DualTapConfig>>;

// Moves every whole frame of the tap into `destination` as one stereo pair per frame: the mean
// of the selected pairs among the source's active ones ((0, 0) when none is selected). The
// queue holds frames of 8 pairs; pairs_per_frame (1 to 8) limits the pairs read from each.
void drain_tap_to_stereo(const SharedAudioTapConfig& tap, std::array<float, 16>& scratch,
                         std::deque<float>& destination);

// The mixer's working state and one pass of its loop; the thread runs pass() and sleeps the
// time it returns. Tests drive passes directly. Every field belongs to the mixer thread; `taps`
// and `queue` are shared (their own locks and atomics guard them).
struct AudioMixer {
  AudioMixer(SharedDualTapConfig taps, SharedAudioChunkQueue queue, std::uint32_t fps);

  // One pass: copies the taps, drains them, mixes whole chunks into the queue. Returns how long
  // to sleep before the next pass (5 ms while both taps are absent; else half a chunk, at least
  // 0.5 ms).
  std::chrono::microseconds pass();

  SharedDualTapConfig taps;
  SharedAudioChunkQueue queue;
  std::uint32_t fps = 1;  // at least 1
  std::deque<float> embedded_buffer;  // interleaved stereo at the embedded tap's rate
  std::deque<float> external_buffer;  // interleaved stereo, brought to the driving rate
  std::deque<float> delay_line;       // at the driving rate
  std::array<float, 16> scratch{};
  // The external tap's stereo before rate conversion, and the converter (external rate to the
  // embedded rate while both taps are present; a pass-through otherwise).
  std::deque<float> external_raw;
  std::vector<float> convert_in;
  std::vector<float> convert_out;
  audio::StereoResampler external_resampler{0, 0};
};

// The bridge's handle of a running mixer thread.
struct AudioMixerThread {
  std::shared_ptr<std::atomic<bool>> stop_flag;  // set by the owner, read by the thread every pass
  std::optional<std::thread> handle;             // the owner's only: joined by stop_audio_mixer
  SharedDualTapConfig taps;                      // under its mutex: swapped by the owner, copied by the thread
};

// Starts the "audio-output-mixer" thread (the program stops with "failed to spawn audio output
// mixer thread" when the system refuses it).
AudioMixerThread start_audio_mixer_thread(SharedDualTapConfig taps, SharedAudioChunkQueue queue, std::uint32_t fps);

}  // namespace ovrex::output
