#pragma once
// The viewer's audio pump: reduces a receiver tap's 8 stereo pairs to one stereo signal made of
// the enabled pairs, keeps a small reserve and feeds the monitoring output, resampling when the
// source and output rates differ. `AudioPump::pass` is one pass of the thread's loop, so tests
// can drive it step by step; `AudioPumpThread` runs it on its own thread.
//
// Everything the pump shares is lock-free (tap ring, output ring, the rate and channel-count
// cells, the stop flag) except the stereo-pair flags, whose mutex it holds only to copy them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/frame_queue.h"
#include "audio/resampler.h"

namespace ovrex::viewer {

inline constexpr std::size_t kPumpMaxPairs = 8;
inline constexpr std::size_t kPumpMaxTransfer = 128;  // values (64 stereo frames)
inline constexpr std::size_t kPumpMinTransfer = 2;

// The enabled stereo pairs of the monitoring mix. Written by the GUI thread, copied by the pump;
// both under `mutex`.
struct StereoPairFlags {
  std::mutex mutex;
  std::array<bool, kPumpMaxPairs> enabled{true, true, true, true, true, true, true, true};
};

// The hold-back in values for a source rate: rate × 0.008 rounded half away from zero, then
// rounded down to whole stereo frames (384 at 48 kHz, 352 at 44.1 kHz).
std::size_t pump_hold_back(std::uint32_t rate_in);

struct AudioPumpInputs {
  audio::AudioProducer producer;  // its device rate is the output rate (0 while no stream runs)
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<std::size_t>> channels;
  std::shared_ptr<StereoPairFlags> pairs;
  std::shared_ptr<audio::TapQueue> tap;
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
};

enum class PumpWait : std::uint8_t { Yield, Sleep };

// The pump's own state; owned by the one thread that runs it.
struct AudioPump {
  explicit AudioPump(AudioPumpInputs inputs);

  // One pass: mixes every whole tap frame, transfers what lies beyond the hold-back, and says
  // how to wait before the next pass. While either rate is 0 nothing is transferred and the
  // stereo queue keeps at most the hold-back (the oldest frames go).
  PumpWait pass();
  // Passes until the stop flag is set (read once before the first pass).
  void run();

  AudioPumpInputs in;
  std::deque<float> queue;  // interleaved left/right
  audio::StereoResampler resampler;
  std::vector<float> transfer;  // scratch
};

// The pump thread; stopping sets its flag and joins. Movable, one owner.
class AudioPumpThread {
 public:
  AudioPumpThread() = default;
  explicit AudioPumpThread(AudioPumpInputs inputs);
  AudioPumpThread(AudioPumpThread&&) noexcept = default;
  AudioPumpThread& operator=(AudioPumpThread&& other) noexcept;
  ~AudioPumpThread() { stop(); }

  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

}  // namespace ovrex::viewer
