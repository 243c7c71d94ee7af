/*
 * Keeps one NDI receiver per key and hands it to every user of that key. attach builds the
 * receiver and its audio router outside the map's lock, then publishes it and spawns its capture
 * thread under the lock. The capture thread's RoutedAudioHandler meters each audio block and
 * copies it to every tap. When the last user leaves, release_entry stops the receiver, moves its
 * newest frame into the frame cache and puts the key at the front of the released list, and
 * prune_cached_frames trims that list.
 */
#include "ndi/media_engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/input.h"
#include "audio/stereo_pairs.h"
#include "common/log.h"
#include "common/thread_priority.h"
#include "ndi/capture_thread.h"
#include "ndi/ndi_init.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReceiverName = "Quarn-Ovrex Receiver";
constexpr std::size_t kMeterChannels = 16;

audio::AudioVisualizerConfig meter_config() {
  return audio::AudioVisualizerConfig{170ms, 40ms, kMeterChannels, 0.85f};
}

// Bits 16-23 of the flags; 0 and 1 are kept and anything larger becomes 2, e.g. flags 0x00050000
// gives 5, which becomes 2.
std::uint8_t latency_from_flags(std::uint32_t flags) {
  const std::uint32_t latency = (flags >> 16) & 0xFF;
  return static_cast<std::uint8_t>(latency <= 1 ? latency : 2);
}

// One more user of an existing receiver (the map's lock held).
std::shared_ptr<SharedMediaSource> add_user(const std::string& key, const std::shared_ptr<SharedMediaSource>& entry) {
  // fetch_add returns the old count, so one existing user logs ref_count=2.
  const std::size_t users = entry->users.fetch_add(1) + 1;
  log_line("[MediaEngine] ", "attach SHARED key=" + quoted_for_log(key) + " ref_count=" + std::to_string(users));
  return entry;
}

}  // namespace

AudioRouter::AudioRouter()
    : meter(audio::AudioVisualizerBackend::with_state(meter_config(), audio::make_visualizer_state(kMeterChannels))),
      channels(std::make_shared<std::atomic<std::size_t>>(0)),
      sample_rate(std::make_shared<std::atomic<std::uint32_t>>(48000)) {}

void RoutedAudioHandler::handle_audio(const AudioInfo& info, std::span<const float> samples) {
  // try_lock keeps the capture thread from blocking on tap changes, but a block that arrives while
  // the engine holds the lock is skipped whole, metering included.
  auto guard = router_->try_lock();
  if (!guard || guard->poisoned()) return;
  AudioRouter& router = **guard;
  // Negative channel counts become 0 and are still stored, so consumers see that no usable audio
  // is coming.
  const std::size_t channels = info.channels > 0 ? static_cast<std::size_t>(info.channels) : 0;
  router.channels->store(channels);
  router.sample_rate->store(static_cast<std::uint32_t>(std::max(info.sample_rate, 1)));
  if (channels == 0) return;
  router.meter.process_frame(channels, static_cast<std::size_t>(std::max(info.samples, 1)), samples, clock_.now());
  if (router.taps.empty()) return;
  // Converted once into the reused scratch buffer; every tap gets the same pairs, and a full queue
  // loses its oldest frames.
  audio::interleaved_to_stereo_pairs_into(samples, channels, kReceiverTapPairs, router.pairs_scratch);
  const std::vector<float>& pairs = router.pairs_scratch;
  for (AudioTap& tap : router.taps) tap.queue->push_n_drop_oldest(pairs);
}

std::optional<std::shared_ptr<SharedMediaSource>> MediaEngine::share_existing(const std::string& key) {
  auto sources = sources_.lock();
  auto it = sources->find(key);
  if (it == sources->end()) return std::nullopt;
  return add_user(key, it->second);
}

std::optional<std::shared_ptr<SharedMediaSource>> MediaEngine::attach(std::string key, const NdiSource& source,
                                                                      std::uint32_t flags) {
  // Joins capture threads whose receivers stopped earlier and that have since ended.
  capture_threads_.reap();
  // An existing receiver is shared as it is: the flags of this call are ignored.
  if (auto shared = share_existing(key)) return shared;
  if (source.url.empty()) {
    // Every source without a URL would share one key and show another's picture.
    log_line("[MediaEngine] ", "attach refused: source " + quoted_for_log(source.name) + " has no URL");
    return std::nullopt;
  }

  auto router = std::make_shared<PoisonMutex<AudioRouter>>();
  auto handler = std::make_unique<RoutedAudioHandler>(router, clock_);
  if (!ensure_ndi_initialized()) {
    log_line("Failed to initialize NDI");
    return std::nullopt;
  }
  // An embedded NUL would cut the c_str() strings handed to the runtime short.
  if (source.name.find('\0') != std::string::npos || source.url.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  NDIlib_recv_create_v3_t settings{};
  settings.source_to_connect_to.name = source.name.c_str();
  settings.source_to_connect_to.url = source.url.c_str();
  // Bits 8-15 go to the runtime's colour-format enum unchecked.
  settings.color_format = static_cast<NDIlib_recv_color_format_e>((flags >> 8) & 0xFF);
  settings.bandwidth = (flags & kAttachLowBandwidth) ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
  settings.allow_video_fields = false;
  settings.recv_name = kReceiverName;
  // The runtime starts the receiver's reading (and converting) threads here; made on a lowered
  // thread, they run behind the program output like the capture thread.
  NDIlib_recv_instance_t instance = call_on_lowered_thread([&] { return NDIlib_recv_create_v3(&settings); });
  if (instance == nullptr) {
    log_line("Failed to create NDI receiver");
    return std::nullopt;
  }
  // Made outside the map's lock; the capture thread waits for the receiver to settle.
  auto entry = std::make_shared<SharedMediaSource>();
  entry->receiver = std::make_shared<NdiReceiver>(instance);
  NDIlib_recv_connect(instance, &settings.source_to_connect_to);
  entry->latency_mode.store(latency_from_flags(flags));
  entry->flags = flags;
  entry->started = clock_.now();
  entry->audio_router = router;

  std::optional<std::shared_ptr<SharedMediaSource>> result;
  bool created = false;
  {
    auto sources = sources_.lock();
    // Looked up again: the lock was free while the receiver was built.
    if (auto it = sources->find(key); it != sources->end()) {
      // A concurrent attach of this key got there first: share its receiver. Ours (with the
      // handler) is let go after the lock is released.
      result = add_user(key, it->second);
    } else {
      // The capture thread shares the receiver-side values only.
      std::shared_ptr<NdiSession> session(entry, static_cast<NdiSession*>(entry.get()));
      if (!spawn_capture_thread(capture_threads_, std::move(session), std::move(handler), clock_,
                                settle_)) {
        // Unlocked before logging; the entry, and with it the receiver, is destroyed on return.
        sources.unlock();
        log_line("Failed to create NDI receiver");
        return std::nullopt;  // the receiver goes with the entry
      }
      log_line("[MediaEngine] ", "attach NEW key=" + quoted_for_log(key));
      sources->emplace(key, entry);
      result = std::move(entry);
      created = true;
    }
  }
  if (!created) return result;
  {
    // The key has a receiver again: its frame is no longer a released one.
    auto cache = frame_cache_.lock();
    // Leaves the released list so pruning cannot drop it; a stored frame stays until cached_frame
    // finds a live one.
    cache->released.remove(key);
  }
  return result;
}

void MediaEngine::release_entry(const std::string& key, SharedMediaSource& source) {
  // The stop flag ends the capture thread; a later reap joins it.
  source.stop.store(true);
  source.receiver->mark_detached();
  // The last picture received is what a quick switch back shows.
  std::optional<SharedVideoFrame> newest = source.latest_frame.try_load();
  {
    auto cache = frame_cache_.lock();
    if (newest && *newest) cache->frames.insert_or_assign(key, std::move(*newest));
    // Removed first so the key appears once, at the most recent end.
    cache->released.remove(key);
    cache->released.push_front(key);
  }
  prune_cached_frames();
}

void MediaEngine::detach(const std::string& key) {
  capture_threads_.reap();
  auto sources = sources_.lock();
  auto it = sources->find(key);
  if (it == sources->end()) return;
  // fetch_sub returns the old count: 1 means this was the last user.
  const std::size_t before = it->second->users.fetch_sub(1);
  if (before > 1) return;
  std::shared_ptr<SharedMediaSource> entry = std::move(it->second);
  sources->erase(it);
  // release_entry takes the frame-cache lock, which must never be held together with `sources`.
  sources.unlock();
  release_entry(key, *entry);
}

// Other holders keep their record, but the receiver stops under them.
void MediaEngine::force_detach(const std::string& key) {
  capture_threads_.reap();
  auto sources = sources_.lock();
  auto it = sources->find(key);
  if (it == sources->end()) return;
  std::shared_ptr<SharedMediaSource> entry = std::move(it->second);
  sources->erase(it);
  sources.unlock();
  release_entry(key, *entry);
}

std::optional<std::uint32_t> MediaEngine::receiver_flags(const std::string& key) {
  auto sources = sources_.lock();
  auto it = sources->find(key);
  if (it == sources->end()) return std::nullopt;
  return it->second->flags;
}

void MediaEngine::FrameCache::touch(const std::string& key) {
  // Linear search; a key that was never released is left alone.
  auto it = std::find(released.begin(), released.end(), key);
  if (it != released.end()) released.splice(released.begin(), released, it);
}

SharedVideoFrame MediaEngine::live_frame(const std::string& key) const {
  std::shared_ptr<SharedMediaSource> source;
  {
    auto sources = sources_.lock();
    auto it = sources->find(key);
    if (it == sources->end()) return nullptr;
    source = it->second;
  }
  return source->latest_frame.try_load().value_or(nullptr);
}

std::optional<SharedVideoFrame> MediaEngine::cached_frame(const std::string& key) const {
  SharedVideoFrame live = live_frame(key);
  SharedVideoFrame dropped;  // released after the lock
  auto cache = frame_cache_.lock();
  auto it = cache->frames.find(key);
  // A live frame wins and any stored copy is let go.
  if (live) {
    if (it != cache->frames.end()) {
      dropped = std::move(it->second);
      cache->frames.erase(it);
    }
    return live;
  }
  if (it == cache->frames.end()) return std::nullopt;
  cache->touch(key);
  return it->second;
}

void MediaEngine::set_cached_frame(const std::string& key, SharedVideoFrame frame) {
  if (live_frame(key)) return;  // the receiver's own newest frame stands for it
  auto cache = frame_cache_.lock();
  cache->frames.insert_or_assign(key, std::move(frame));
  cache->touch(key);
}

// Three phases so the cache and `sources` locks are never held together: copy the keys past
// kReleasedFramesKept, check which are attached, then re-lock the cache. With 10 released keys and
// 8 kept, the last 2 are checked.
void MediaEngine::prune_cached_frames() {
  std::vector<std::string> oldest;
  {
    auto cache = frame_cache_.lock();
    if (cache->released.size() <= kReleasedFramesKept) return;
    auto it = std::next(cache->released.begin(), static_cast<std::ptrdiff_t>(kReleasedFramesKept));
    oldest.assign(it, cache->released.end());
  }
  std::vector<bool> live(oldest.size(), false);
  {
    auto sources = sources_.lock();
    for (std::size_t i = 0; i < oldest.size(); ++i) live[i] = sources->count(oldest[i]) != 0;
  }
  std::vector<SharedVideoFrame> dropped;  // released after the lock
  auto cache = frame_cache_.lock();
  for (std::size_t i = 0; i < oldest.size(); ++i) {
    auto pos = std::find(cache->released.begin(), cache->released.end(), oldest[i]);
    // Used again meanwhile: it is no longer among the oldest.
    if (pos == cache->released.end() ||
        std::distance(cache->released.begin(), pos) < static_cast<std::ptrdiff_t>(kReleasedFramesKept)) {
      continue;
    }
    cache->released.erase(pos);
    // Off the released list, but its frame stays for the live receiver to replace.
    if (live[i]) continue;  // attached again: its frame stays
    if (auto frame = cache->frames.find(oldest[i]); frame != cache->frames.end()) {
      dropped.push_back(std::move(frame->second));
      cache->frames.erase(frame);
    }
  }
  cache.unlock();
}

std::optional<AudioTapHandle> MediaEngine::register_audio_tap(const std::string& key) {
  auto sources = sources_.lock();
  auto it = sources->find(key);
  if (it == sources->end() || !it->second->audio_router) return std::nullopt;
  // Lock order: `sources` is held, then the router.
  auto router = it->second->audio_router->lock();
  AudioTap tap;
  // Ids start at 1 and rise per router, so 0 is never issued.
  tap.id = router->next_id++;
  tap.queue = std::make_shared<audio::TapQueue>(audio::kTapQueueCapacity);
  router->taps.push_back(tap);
  // The handle shares the queue, the atomic cells and the meter state, so it stays readable once
  // the router is gone.
  return AudioTapHandle{tap.queue, router->channels, router->sample_rate, router->meter.state(), tap.id};
}

void MediaEngine::unregister_audio_tap(const std::string& key, std::uint64_t id) {
  auto sources = sources_.lock();
  auto it = sources->find(key);
  if (it == sources->end() || !it->second->audio_router) return;
  auto router = it->second->audio_router->lock();
  // An unknown id changes nothing.
  std::erase_if(router->taps, [id](const AudioTap& tap) { return tap.id == id; });
}

MediaEngine::~MediaEngine() {
  // Receivers still registered stop with the engine: nobody could detach them any more.
  SourceMap stopped;
  {
    auto sources = sources_.lock();
    // Swapped out under the lock, so later calls find no receiver.
    stopped.swap(*sources);
  }
  for (auto& [key, entry] : stopped) {
    entry->stop.store(true);
    entry->receiver->mark_detached();
  }
  // Every capture thread ends within one capture time-out; none may outlive the clock.
  capture_threads_.join_all();
}

}  // namespace ovrex::ndi
