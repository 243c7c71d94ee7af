#pragma once
// The media engine: one shared NDI receiver per key ("url::" followed by the source's URL) with
// its capture thread, counted users, a last-frame cache per key, and the audio taps through
// which users take a receiver's audio.
//
// Lock order: `sources` before a router's lock. The frame cache has its own lock and is never
// held together with `sources`. The capture thread takes only a router's lock, with try-lock.
// The engine owns its capture threads: a stopped receiver's thread is joined by a later engine
// call once it has ended (nobody waits for it), and the destructor joins the rest.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/frame_queue.h"
#include "audio/visualizer.h"
#include "common/clock.h"
#include "common/owned_threads.h"
#include "common/poison_mutex.h"
#include "ndi/capture_thread.h"
#include "ndi/ndi_source.h"
#include "ndi/processed_frame.h"
#include "ndi/ptz.h"
#include "ndi/receiver.h"

namespace ovrex::ndi {

// The receive bandwidth of a receiver: the full-resolution stream or the proxy picture.
enum class NdiBandwidth : std::uint8_t { Highest, Lowest };

// Flag bits of `MediaEngine::attach`.
inline constexpr std::uint32_t kAttachLowBandwidth = 1u;  // bit 0: the proxy picture
inline constexpr std::uint32_t attach_flags(bool low_bandwidth, std::uint8_t color_format, std::uint8_t latency) {
  return (low_bandwidth ? kAttachLowBandwidth : 0u) | (std::uint32_t{color_format} << 8) |
         (std::uint32_t{latency} << 16);
}
inline constexpr std::uint32_t attach_flags(NdiBandwidth bandwidth, std::uint8_t color_format, std::uint8_t latency) {
  return attach_flags(bandwidth == NdiBandwidth::Lowest, color_format, latency);
}
// The flag bits a running receiver keeps for its life (bandwidth and colour format); the latency
// mode is a cell its users change while it runs.
inline constexpr std::uint32_t kAttachReceiveSettings = 0x0000'FFFFu;
inline constexpr NdiBandwidth bandwidth_of_flags(std::uint32_t flags) {
  return (flags & kAttachLowBandwidth) != 0 ? NdiBandwidth::Lowest : NdiBandwidth::Highest;
}

inline constexpr std::size_t kReceiverTapPairs = 8;

// One consumer of a receiver's audio.
struct AudioTap {
  std::shared_ptr<audio::TapQueue> queue;  // 12,000 frames of 16 floats (192,000 floats)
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
  std::shared_ptr<audio::TapQueue> queue;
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
  // The attach flags the receiver was made with; set before the record is shared, then constant.
  std::uint32_t flags = 0;
  // Raised and consumed by users (a viewer asking for a reconnect); the capture thread never
  // touches it.
  std::atomic<bool> reconnect_requested{false};

  // A handle for PTZ commands on this receiver.
  PtzHandle ptz_handle() const { return PtzHandle{receiver}; }
};

class MediaEngine {
 public:
  // Frames of released keys kept in the last-frame cache, the least recently used going first.
  static constexpr std::size_t kReleasedFramesKept = 8;

  // `clock` times the receivers (start instants, counter samples); it must outlive the engine.
  // `settle` is how long each new capture thread leaves its receiver to connect before its first
  // capture.
  explicit MediaEngine(const Clock& clock = system_clock(),
                       std::chrono::milliseconds settle = kReceiverSettleTime)
      : clock_(clock), settle_(settle) {}
  // Stops the receivers still registered (nobody could detach them afterwards) and joins every
  // capture thread, so none outlives the engine or its clock. Records that users still hold
  // stay readable; their slots no longer change.
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // The receiver under `key`, made (with its capture thread) on first use, else shared with one
  // more user; the first attach decides the receive settings (flag bits: 0 low bandwidth, 8-15
  // colour format, 16-23 latency mode, values above 2 taken as 2). None when the receiver
  // cannot be made, and for a source without a URL (such sources would all share one key).
  // Never waits for a receiver to settle: the new capture thread does, before its first
  // capture. The receiver is made outside the map's lock; when a concurrent attach of the same
  // key got there first, its receiver is shared and the one made here is let go.
  std::optional<std::shared_ptr<SharedMediaSource>> attach(std::string key, const NdiSource& source,
                                                           std::uint32_t flags);
  // One user leaves; the last one stops the receiver and removes it.
  void detach(const std::string& key);
  // Stops and removes the receiver whatever its user count.
  void force_detach(const std::string& key);
  // The flags the receiver under `key` was made with; none when there is no receiver.
  std::optional<std::uint32_t> receiver_flags(const std::string& key);

  // The frame last stored under `key`. Frames of keys with a receiver and of keys that never had
  // one stay; of the keys whose receiver was released, the frames of the kReleasedFramesKept
  // most recently used (released, stored or read) stay, so a quick switch back shows the old
  // picture while memory stays bounded.
  //
  // The cache holds no picture of its own while a receiver publishes: once the receiver under
  // `key` has a newest frame, that frame is what the key gives (any frame stored before is let
  // go, and one stored meanwhile is not kept), so no older 16-bit frame stays pinned beside the
  // live ones. The release of the receiver stores its newest frame, the picture a quick switch
  // back shows.
  std::optional<SharedVideoFrame> cached_frame(const std::string& key) const;
  void set_cached_frame(const std::string& key, SharedVideoFrame frame);

  std::optional<AudioTapHandle> register_audio_tap(const std::string& key);
  void unregister_audio_tap(const std::string& key, std::uint64_t id);

  // Capture threads started and not joined yet (running, or ended and awaiting a later call).
  std::size_t capture_threads() const { return capture_threads_.size(); }

  // The live receivers; callers lock it to compare or read entries.
  using SourceMap = std::map<std::string, std::shared_ptr<SharedMediaSource>>;
  PoisonMutex<SourceMap>& sources() { return sources_; }

 private:
  struct FrameCache {
    std::map<std::string, SharedVideoFrame> frames;
    // Keys whose receiver was released, most recently used first. May briefly hold a key that
    // was attached again; eviction checks the receivers before dropping a frame.
    std::list<std::string> released;
    void touch(const std::string& key);  // moves a released key to the front
  };
  // An existing receiver with one more user, or nothing.
  std::optional<std::shared_ptr<SharedMediaSource>> share_existing(const std::string& key);
  void release_entry(const std::string& key, SharedMediaSource& source);
  // Drops the frames of the released keys beyond the kReleasedFramesKept most recent.
  void prune_cached_frames();
  // The newest frame of the receiver under `key` when it has one (without waiting for any of
  // its locks: a busy slot reads as none).
  SharedVideoFrame live_frame(const std::string& key) const;

  const Clock& clock_;
  const std::chrono::milliseconds settle_;
  // Joined by the destructor after every receiver was stopped; declared first so that it goes
  // last.
  OwnedThreads capture_threads_;
  mutable PoisonMutex<SourceMap> sources_;
  mutable PoisonMutex<FrameCache> frame_cache_;
};

}  // namespace ovrex::ndi
