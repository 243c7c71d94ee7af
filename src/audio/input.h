#pragma once
// Capture of local input devices into channel taps. Each tap takes a range of a device's
// channels into its own lock-free queue in the tap frame layout (8 stereo pairs per frame),
// with a level meter and cells for the channel count and sample rate. The engine keeps one
// capture session per device name, shared by every tap on that device: the first tap opens the
// device's stream, the last one to leave closes it. Streams are opened on a one-shot
// "audio-input-stream-init" thread; the owner's polls collect the result without waiting. The
// engine owns those threads: a finished one is joined at a later poll, and the engine's
// destructor waits for any still running.
//
// Lock order: the engine's map, then a session, then that session's router. The map is
// released before a session is locked, except briefly when the last tap leaves.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/audio_error.h"
#include "audio/device.h"
#include "audio/frame_queue.h"
#include "audio/visualizer.h"
#include "common/clock.h"
#include "common/channel.h"
#include "common/owned_threads.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "common/retry_pace.h"

namespace ovrex::audio {

inline constexpr std::size_t kTapQueueCapacity = 192'000;
// A device whose capture stream could not be started is tried again this often.
inline constexpr std::chrono::seconds kInputStartRetry{2};

struct InputDeviceInfo {
  std::string name;
  std::uint32_t default_sample_rate = 0;  // Hz, of the default input configuration
  std::uint16_t max_channels = 0;         // channels of the default input configuration
};

struct InputAudioTap {
  std::shared_ptr<TapQueue> queue;                     // lock-free; pushed by the capture callback
  std::shared_ptr<std::atomic<std::size_t>> channels;  // the tap's channel count as registered
  AudioVisualizerBackend meter;
  std::uint64_t tap_id = 0;
  std::size_t channel_offset = 0;  // first device channel (0-based)
  std::size_t channel_count = 0;
};

// The taps of one device, shared between the session and its capture callback (which only
// try-locks it).
struct InputAudioRouter {
  explicit InputAudioRouter(const Clock& clock);

  std::vector<InputAudioTap> taps;  // in registration order
  // The device stream's rate, 0 until known. Written under the router's lock; consumers read
  // it without the lock.
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
  std::uint64_t next_tap_id = 1;

  // The capture callback's work on one buffer (router lock held): extract each tap's channels,
  // meter them, split them into the tap layout and push whole tap frames, dropping the oldest
  // frames of a full queue.
  void handle_audio(std::size_t channels, std::uint32_t sample_rate, std::span<const float> samples);

 private:
  const Clock* clock_;
  // Scratch blocks reused for every buffer, so the callback does not allocate once warmed up.
  std::vector<float> extracted_;
  std::vector<float> pairs_;
};
using SharedInputRouter = std::shared_ptr<PoisonMutex<InputAudioRouter>>;

// What a consumer gets for one tap.
struct InputTapHandle {
  std::shared_ptr<TapQueue> queue;
  std::shared_ptr<std::atomic<std::size_t>> channels;
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
  SharedVisualizerState meter;
  std::uint64_t tap_id = 0;
};

struct InputDeviceSession {
  std::string device_name;
  std::unique_ptr<AudioStream> stream;
  std::optional<ChannelReceiver<StreamStartResult>> pending;
  SharedInputRouter router;
  // Restart request: set by the stream's error callback, read-and-cleared by ensure_stream.
  std::shared_ptr<std::atomic<bool>> stream_error;
  std::optional<Error> last_error;  // of the most recent failed start; its code is an AudioError
  // After a failed start, the next one waits kInputStartRetry; the run of failures is logged once.
  RetryPace start_retry;
  std::size_t tap_count = 0;
  std::shared_ptr<AudioBackend> backend;
  const Clock* clock = nullptr;
  std::shared_ptr<OwnedThreads> workers;  // the engine's start threads

  // Collects a finished start, drops the stream after a stream error, and starts a stream when
  // none runs or is starting: at once after a stream error, at most every kInputStartRetry after a
  // failed start. The first failed start of a run writes "Audio input unavailable (DEVICE): ..."
  // to the log. The caller holds the session's lock.
  void ensure_stream();
};
using SharedInputSession = std::shared_ptr<PoisonMutex<InputDeviceSession>>;

class AudioInputEngine {
 public:
  explicit AudioInputEngine(std::shared_ptr<AudioBackend> backend = default_audio_backend(),
                            const Clock& clock = system_clock());
  AudioInputEngine(const AudioInputEngine&) = delete;
  AudioInputEngine& operator=(const AudioInputEngine&) = delete;
  // Drops its sessions (streams and starts in flight), then joins the start threads still
  // running.
  ~AudioInputEngine();

  // Adds a tap on `channel_count` device channels from `channel_offset`. Never fails: a device
  // that cannot be opened leaves the tap silent (the session keeps the error).
  InputTapHandle register_tap(const std::string& device_name, std::size_t channel_offset, std::size_t channel_count);
  // Removes the tap; the last tap of a device stops its capture. Nothing when absent.
  void unregister_tap(const std::string& device_name, std::uint64_t tap_id);
  // The owner's periodic poll: ensure_stream on every session.
  void ensure_streams();

  // Copies of the session handles.
  std::vector<SharedInputSession> sessions() const;
  SharedInputSession session(const std::string& device_name) const;
  // Start threads not joined yet.
  std::size_t start_threads() const { return workers_->size(); }

 private:
  std::shared_ptr<AudioBackend> backend_;
  const Clock* clock_;
  // Shared with the sessions, which start the threads; whoever lets go last joins the rest.
  std::shared_ptr<OwnedThreads> workers_ = std::make_shared<OwnedThreads>();
  mutable PoisonMutex<std::map<std::string, SharedInputSession>> sessions_;
};

namespace input {

// Every device that supports input and whose name and default input configuration can be read,
// in the facility's order; empty when enumeration fails.
std::vector<InputDeviceInfo> list_input_devices(AudioBackend& backend);
std::vector<InputDeviceInfo> list_input_devices();

// Opens and starts a capture stream on the named device (runs on the start worker).
StreamStartResult build_input_stream(AudioBackend& backend, const std::string& device_name, SharedInputRouter router,
                                     std::shared_ptr<std::atomic<bool>> restart);

}  // namespace input
}  // namespace ovrex::audio
