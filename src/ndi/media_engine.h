#pragma once
// The media engine: one shared NDI receiver per key ("url::" followed by the source's URL) with
// its capture thread, counted users, a last-frame cache per key, and the audio taps through
// which users take a receiver's audio.
//
// Lock order: `sources` before a router's lock. The frame cache has its own lock and is never
// held together with `sources`. The capture thread takes only a router's lock, with try-lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/visualizer.h"
#include "common/clock.h"
#include "common/poison_mutex.h"
#include "ndi/ndi_source.h"
#include "ndi/processed_frame.h"
#include "ndi/ptz.h"
#include "ndi/receiver.h"

namespace ovrex::ndi {

// Flag bits of `MediaEngine::attach`.
inline constexpr std::uint32_t kAttachLowBandwidth = 1u;  // bit 0: the proxy picture
inline constexpr std::uint32_t attach_flags(bool low_bandwidth, std::uint8_t color_format, std::uint8_t latency) {
  return (low_bandwidth ? kAttachLowBandwidth : 0u) | (std::uint32_t{color_format} << 8) |
         (std::uint32_t{latency} << 16);
}

inline constexpr std::size_t kReceiverTapPairs = 8;

// One consumer of a receiver's audio.
struct AudioTap {
  std::shared_ptr<audio::SampleQueue> queue;  // 192,000 floats; whole frames of 16 floats
  std::uint64_t id = 0;
  std::size_t pairs = kReceiverTapPairs;
};

// The audio state of one receiver, shared between the engine (tap changes, waiting lock) and the
// capture thread's handler (try-lock only).
struct AudioRouter {
  AudioRouter();

  std::vector<AudioTap> taps;  // in registration order
  audio::AudioVisualizerBackend meter;  // 16 channels, hold 170 ms, step 40 ms, decay 0.85
  // Written under the router's lock; consumers read them without it.
  std::shared_ptr<std::atomic<std::size_t>> channels;        // of the newest block; 0 until audio
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;   // of the newest block; 48000 until audio
  std::uint64_t next_id = 1;
  std::vector<float> pairs_scratch;  // the stereo-pair form of a block, reused
};
using SharedAudioRouter = std::shared_ptr<PoisonMutex<AudioRouter>>;

// What a user gets for one tap: pop frames of 16 floats (8 interleaved stereo pairs).
struct AudioTapHandle {
  std::shared_ptr<audio::SampleQueue> queue;
  std::shared_ptr<std::atomic<std::size_t>> channels;
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
  audio::SharedVisualizerState meter;
  std::uint64_t id = 0;
};

// The audio handler of receivers made by the engine: meters each block and feeds every tap.
class RoutedAudioHandler final : public AudioHandler {
 public:
  explicit RoutedAudioHandler(SharedAudioRouter router, const Clock& clock = system_clock())
      : router_(std::move(router)), clock_(clock) {}
  void handle_audio(const AudioInfo& info, std::span<const float> samples) override;

 private:
  SharedAudioRouter router_;
  const Clock& clock_;
};

// One shared receiver: the capture thread's published values plus the users' side.
struct SharedMediaSource : NdiSession {
  std::atomic<std::size_t> users{1};
  SharedAudioRouter audio_router;  // present for every receiver made by `attach`
  // Raised and consumed by users (a viewer asking for a reconnect); the capture thread never
  // touches it.
  std::atomic<bool> reconnect_requested{false};

  // A handle for PTZ commands on this receiver.
  PtzHandle ptz_handle() const { return PtzHandle{receiver}; }
};

class MediaEngine {
 public:
  // `clock` times the receivers (start instants, counter samples); it must outlive them.
  explicit MediaEngine(const Clock& clock = system_clock()) : clock_(clock) {}
  // Stops the receivers still registered (nobody could detach them afterwards).
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // The receiver under `key`, made (with its capture thread) on first use, else shared with one
  // more user; the first attach decides the receive settings (flag bits: 0 low bandwidth, 8-15
  // colour format, 16-23 latency mode, values above 2 taken as 2). None when the receiver
  // cannot be made, and for a source without a URL (such sources would all share one key).
  std::optional<std::shared_ptr<SharedMediaSource>> attach(std::string key, const NdiSource& source,
                                                           std::uint32_t flags);
  // One user leaves; the last one stops the receiver and removes it.
  void detach(const std::string& key);
  // Stops and removes the receiver whatever its user count.
  void force_detach(const std::string& key);

  // The frame last stored under `key`. An entry is dropped when its key's receiver is released
  // and nobody else holds the frame.
  std::optional<SharedVideoFrame> cached_frame(const std::string& key) const;
  void set_cached_frame(const std::string& key, SharedVideoFrame frame);

  std::optional<AudioTapHandle> register_audio_tap(const std::string& key);
  void unregister_audio_tap(const std::string& key, std::uint64_t id);

  // The live receivers; callers lock it to compare or read entries.
  using SourceMap = std::map<std::string, std::shared_ptr<SharedMediaSource>>;
  PoisonMutex<SourceMap>& sources() { return sources_; }

 private:
  struct FrameCache {
    std::map<std::string, SharedVideoFrame> frames;
    // Keys whose receiver was released and not attached again; their entries go once unheld.
    std::set<std::string> released;
  };
  void release_entry(const std::string& key, SharedMediaSource& source);
  // Drops the entries of released keys that have no receiver again and no other holder.
  void prune_cached_frames();

  const Clock& clock_;
  PoisonMutex<SourceMap> sources_;
  mutable PoisonMutex<FrameCache> frame_cache_;
};

}  // namespace ovrex::ndi
