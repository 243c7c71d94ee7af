#pragma once
// The output monitoring chain: plays a lock-free sample queue on a local output device.
//
// Producers push interleaved stereo float samples into the queue; the device's render callback
// takes them in whole stereo frames, so left and right never swap, even across an underrun. The
// owner's thread never opens a device: a one-shot "audio-stream-init" thread builds and starts
// the stream and hands it back over a channel that ensure_stream polls without waiting. The
// chain owns its start threads: a finished one is joined at the next poll, and the chain's
// destructor waits for any still running, up to kDeviceCloseLimit. A stream is closed on an
// "audio-stream-close" thread that the owner waits for up to kDeviceCloseLimit, so a sound server
// that has gone away cannot hold the owner (the window's frame, the ordered shutdown) for longer.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_error.h"
#include "audio/device.h"
#include "audio/frame_queue.h"
#include "common/clock.h"
#include "common/channel.h"
#include "common/owned_threads.h"
#include "common/result.h"

namespace ovrex::audio {

// Interleaved stereo: the unit in which the chain's queue is filled and emptied.
inline constexpr std::size_t kStereoSamples = 2;
using StereoQueue = FrameQueue<kStereoSamples>;

// A running stream is restarted only after it has played this long.
inline constexpr std::chrono::milliseconds kRestartGuard{500};
// The owner waits this long for a device to close (and, when the chain goes, for a start still
// talking to the sound system); a close that takes longer is left to its thread and logged.
inline constexpr std::chrono::milliseconds kDeviceCloseLimit{3000};

struct AudioChainConfig {
  std::optional<std::uint32_t> sample_rate;  // none (or 0): the device's default rate
  std::size_t channels = 16;                 // sizes the queue
  std::uint32_t buffer_ms = 400;             // queue length in ms at 48 kHz
};

// Queue capacity in samples: the larger of 2,048 and max(channels, 1) × 48,000 ×
// max(buffer_ms, 1) ÷ 1,000, the product saturating in 64 bits.
std::size_t audio_queue_capacity(std::size_t channels, std::uint32_t buffer_ms);

// A started stream handed from the start worker to the owner.
struct PendingStream {
  std::unique_ptr<AudioStream> stream;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};
// The start worker's result; its error's code is an AudioError.
using StreamStartResult = Result<PendingStream>;

// The writing end of a chain's queue, for one producer thread.
class AudioProducer {
 public:
  AudioProducer(std::shared_ptr<StereoQueue> queue, std::shared_ptr<std::atomic<std::uint32_t>> device_rate)
      : queue_(std::move(queue)), device_rate_(std::move(device_rate)) {}

  // Pushes the samples in order as whole stereo frames, discarding the oldest frame whenever the
  // queue is full; never blocks. An odd trailing sample waits for its partner in the next call.
  void push_samples(std::span<const float> samples);
  // Sample rate of the running output stream; 0 while none runs.
  std::uint32_t device_rate() const { return device_rate_->load(std::memory_order_acquire); }
  const std::shared_ptr<StereoQueue>& queue() const { return queue_; }

 private:
  std::shared_ptr<StereoQueue> queue_;
  std::shared_ptr<std::atomic<std::uint32_t>> device_rate_;
  std::optional<float> held_left_;  // this producer's own; an odd sample awaiting its partner
};

class AudioChain {
 public:
  explicit AudioChain(const AudioChainConfig& config,
                      std::shared_ptr<AudioBackend> backend = default_audio_backend(),
                      const Clock& clock = system_clock());
  AudioChain(const AudioChain&) = delete;
  AudioChain& operator=(const AudioChain&) = delete;
  AudioChain(AudioChain&&) noexcept = default;
  AudioChain& operator=(AudioChain&&) noexcept = default;
  // Drops the stream and any start in flight, then joins the start threads still running.
  ~AudioChain();

  // The owner's poll: collects a finished start, restarts on request (once the stream has run
  // for kRestartGuard) and starts a stream when none runs or is starting. Never waits. An
  // error's code is an AudioError and its text the error's display text.
  Status ensure_stream();
  // Drops the stream and any start in flight, clears the flags, sets the device rate to 0 and
  // empties the queue.
  void disable_output();
  // 0 means none (the device's default). A change requests a restart.
  void set_sample_rate(std::uint32_t rate);
  // None means the system's default output device. A change requests a restart.
  void set_device_name(std::optional<std::string> name);
  // Raises the restart request (as the stream's error callback does).
  void request_restart() { stream_error_->store(true, std::memory_order_release); }
  // Empties the queue and clears the underrun flag; the stream keeps running.
  void flush();
  AudioProducer producer() const { return AudioProducer(queue_, device_rate_); }

  // Shared cells.
  StereoQueue& queue() const { return *queue_; }
  // The status flag: set by the render callback when it found the queue empty.
  std::atomic<bool>& underrun() const { return *underrun_; }
  // The restart request.
  std::atomic<bool>& stream_error() const { return *stream_error_; }
  std::uint32_t device_rate() const { return device_rate_->load(std::memory_order_acquire); }

  // Owner-thread state.
  bool has_stream() const { return stream_ != nullptr; }
  bool start_pending() const { return pending_.has_value(); }
  // Start threads not joined yet.
  std::size_t start_threads() const { return workers_ ? workers_->size() : 0; }
  const std::optional<std::string>& device_name() const { return device_name_; }
  std::optional<std::uint32_t> sample_rate() const { return sample_rate_; }
  std::uint16_t device_channels() const { return device_channels_; }
  std::optional<Clock::time_point> last_start() const { return last_start_; }

 private:
  void start_stream_async();
  // Drops the stream and any start in flight, waiting at most kDeviceCloseLimit for the device
  // to close.
  void close_stream();

  std::shared_ptr<AudioBackend> backend_;
  const Clock* clock_;
  // Shared with producers, the device callbacks and the start worker (lock-free / atomic).
  std::shared_ptr<StereoQueue> queue_;
  std::shared_ptr<std::atomic<bool>> underrun_;      // set by the render callback, cleared by the owner
  std::shared_ptr<std::atomic<bool>> stream_error_;  // set by the error callback and owners; read-and-cleared here
  std::shared_ptr<std::atomic<std::uint32_t>> device_rate_;  // written by the owner, read by producers
  // The owner's thread only.
  std::unique_ptr<AudioStream> stream_;
  std::optional<ChannelReceiver<StreamStartResult>> pending_;
  std::optional<std::string> device_name_;
  std::optional<std::uint32_t> sample_rate_;
  std::optional<Clock::time_point> last_start_;
  std::uint16_t device_channels_ = 0;
  // The start threads; reaped by the owner's polls, joined by the destructor. A pointer so that
  // the chain can move.
  std::unique_ptr<OwnedThreads> workers_ = std::make_unique<OwnedThreads>();
};

// Opens and starts an output stream (runs on the start worker): the named output device, else
// the system's default output device; its default configuration, at the requested rate when
// one is given (falling back to the default rate when the device refuses it).
StreamStartResult build_audio_stream(AudioBackend& backend, const std::optional<std::string>& device_name,
                                     std::optional<std::uint32_t> sample_rate,
                                     std::shared_ptr<StereoQueue> queue, std::shared_ptr<std::atomic<bool>> underrun,
                                     std::shared_ptr<std::atomic<bool>> restart);

// Names of the devices that support output, in the facility's order; empty when enumeration
// fails. Devices whose description cannot be read are left out.
std::vector<std::string> list_output_devices(AudioBackend& backend);
std::vector<std::string> list_output_devices();

}  // namespace ovrex::audio
