/*
 * Captures input devices into per-tap queues. AudioInputEngine maps each device name to one
 * InputDeviceSession. register_tap creates the session on first use and adds an InputAudioTap to
 * that session's InputAudioRouter. Each ensure_stream poll starts a capture stream on a worker
 * thread through input::build_input_stream and collects the result at a later poll. The callback
 * from make_capture_callback converts device samples to float and hands each buffer to
 * InputAudioRouter::handle_audio, which copies, meters and queues every tap's channels.
 */
#include "audio/input.h"

#include <algorithm>
#include <type_traits>

#include "audio/sample_convert.h"
#include "audio/stereo_pairs.h"
#include "common/log.h"
#include "common/thread.h"

namespace ovrex::audio {
namespace {

using namespace std::chrono_literals;

// Frames per buffer that the scratch blocks are sized for up front; a larger buffer grows them
// once.
constexpr std::size_t kPreparedFrames = 4096;

// Meter settings of an input tap.
AudioVisualizerConfig tap_meter_config(std::size_t channels) {
  return AudioVisualizerConfig{500ms, 100ms, channels, 0.85f};
}

// The capture callback for device samples of type S. The conversion buffer of integer formats
// is made once, here, and reused by every call (it grows only for an unusually large buffer).
template <class S, class Convert>
InputDataCallback make_capture_callback(SharedInputRouter router, std::size_t channels, std::uint32_t rate,
                                        Convert convert) {
  // Float devices need no conversion, so their buffer starts empty. For integer formats it holds
  // kPreparedFrames frames: 2 channels give 8192 floats, and a zero channel count still gets one
  // channel's worth.
  return [router = std::move(router), channels, rate, convert,
          converted = std::vector<float>(std::is_same_v<S, float> ? 0 : std::max<std::size_t>(channels, 1) * kPreparedFrames)](
             const InputBuffer& buffer) mutable {
    // try_lock rather than lock keeps the device's callback thread from waiting while the session
    // edits the tap list or sets the rate.
    auto guard = router->try_lock();
    if (!guard || guard->poisoned()) return;  // busy: this buffer is dropped for every tap
    if constexpr (std::is_same_v<S, float>) {
      (*guard)->handle_audio(channels, rate, std::span<const float>(static_cast<const float*>(buffer.data), buffer.samples));
    } else {
      // The vector grows only for a buffer larger than any before it. The span passed on covers
      // just this buffer's samples, not the whole vector.
      if (converted.size() < buffer.samples) converted.resize(buffer.samples);
      const S* in = static_cast<const S*>(buffer.data);
      for (std::size_t i = 0; i < buffer.samples; ++i) converted[i] = convert(in[i]);
      (*guard)->handle_audio(channels, rate, std::span<const float>(converted.data(), buffer.samples));
    }
  };
}

}  // namespace

// The rate cell starts at 0 and is shared with every tap handle, so consumers see the rate once a
// stream starts. The scratch blocks are reserved for kPreparedFrames tap frames, so early buffers
// do not allocate.
InputAudioRouter::InputAudioRouter(const Clock& clock)
    : sample_rate(std::make_shared<std::atomic<std::uint32_t>>(0)), clock_(&clock) {
  extracted_.reserve(kPreparedFrames * kTapFrameFloats);
  pairs_.reserve(kPreparedFrames * kTapFrameFloats);
}

void InputAudioRouter::handle_audio(std::size_t channels, std::uint32_t rate, std::span<const float> samples) {
  // The rate is stored even for a zero channel count, whose buffer is then ignored.
  sample_rate->store(rate, std::memory_order_release);
  if (channels == 0) return;
  const Clock::time_point now = clock_->now();
  // frames counts only whole device frames, while chunks also counts a trailing partial frame. For
  // example, 10 samples on 4 channels give 2 frames and 3 chunks. The third chunk has len 2, so a
  // tap reading positions 2 and 3 gets 0.0 there. A tap whose offset plus count passes the
  // device's channel count also reads 0.0 for the missing channels.
  const std::size_t frames = samples.size() / channels;
  const std::size_t chunks = (samples.size() + channels - 1) / channels;

  for (InputAudioTap& tap : taps) {
    const std::size_t k = tap.channel_count;
    const std::size_t o = tap.channel_offset;
    // The tap's channels, k per frame; positions outside a frame read 0.0.
    extracted_.resize(chunks * k);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      const std::size_t base = chunk * channels;
      const std::size_t len = std::min(channels, samples.size() - base);
      for (std::size_t j = 0; j < k; ++j) {
        const std::size_t pos = o + j;
        extracted_[chunk * k + j] = pos < len ? samples[base + pos] : 0.0f;
      }
    }
    // The meter is given the whole-frame count, while extracted_ holds chunks * k samples. The
    // same block is then rearranged into pairs_ in the tap layout of kTapStereoPairs pairs.
    tap.meter.process_frame(k, frames, extracted_, now);
    interleaved_to_stereo_pairs_into(extracted_, k, kTapStereoPairs, pairs_);
    // All frames at once when there is room; otherwise frame by frame, each discarding the
    // oldest frame when the queue is full.
    tap.queue->push_n_drop_oldest(pairs_);
  }
}

void InputDeviceSession::ensure_stream() {
  // Finished start threads are joined first, so start_threads counts only threads still running or
  // not yet reaped.
  workers->reap();
  // 1. Collect a start in flight.
  if (pending) {
    std::optional<StreamStartResult> result;
    // One poll only: while a start is still running (Empty), everything else waits for a later
    // call, including a pending stream error.
    switch (pending->try_recv(result)) {
      case ChannelPoll::Value:
        pending.reset();
        // The rate is stored under the router lock, the rule the router's rate cell keeps. The
        // pace is reset, so a later failure begins a new logged run.
        if (result->ok()) {
          PendingStream& started = result->value();
          stream = std::move(started.stream);
          {
            auto r = router->lock();
            r->sample_rate->store(started.sample_rate, std::memory_order_release);
          }
          last_error.reset();
          start_retry.succeeded();
        } else {
          last_error = result->failure();
          // Only a true result writes the log line, so a device that stays absent gives one line
          // rather than one every kInputStartRetry.
          if (start_retry.failed(clock->now(), kInputStartRetry)) {
            log_line("Audio input unavailable (" + device_name + "): " + last_error->message);
          }
        }
        return;
      case ChannelPoll::Empty:
        return;
      // The worker ended without sending. The receiver is dropped and the code falls through, so a
      // new start may follow in this same call when the pace allows.
      case ChannelPoll::Disconnected:
        pending.reset();
        break;
    }
  }
  // 2. A stream error drops the stream (no minimum running time).
  if (stream_error->exchange(false, std::memory_order_acq_rel)) stream.reset();
  // 3. Start, unless a start failed less than kInputStartRetry ago.
  if (stream || pending) return;
  if (!start_retry.due(clock->now())) return;
  // Each worker sends one result, so one slot is enough. The worker holds its own copies of the
  // backend, name, router and error flag, so it can finish after the session is gone.
  auto [sender, receiver] = make_channel<StreamStartResult>(1);
  pending.emplace(std::move(receiver));
  workers->start_named("audio-input-stream-init", "failed to spawn audio-input-stream-init thread",
                        [sender = std::move(sender), backend = backend, name = device_name, router = router,
                         restart = stream_error]() mutable {
                          sender.send(input::build_input_stream(*backend, name, router, restart));
                        });
}

AudioInputEngine::AudioInputEngine(std::shared_ptr<AudioBackend> backend, const Clock& clock)
    : backend_(std::move(backend)), clock_(&clock) {}

// Sessions are moved out under the map lock and dropped after it is released, so closing their
// streams never holds the map. The start threads are joined only after that.
AudioInputEngine::~AudioInputEngine() {
  std::map<std::string, SharedInputSession> sessions;
  {
    auto map = sessions_.lock();
    sessions.swap(*map);
  }
  sessions.clear();
  workers_->join_all();
}

InputTapHandle AudioInputEngine::register_tap(const std::string& device_name, std::size_t channel_offset,
                                              std::size_t channel_count) {
  SharedInputSession session;
  {
    // The map lock is released before the session is locked, keeping the map-then-session order.
    auto map = sessions_.lock();
    auto it = map->find(device_name);
    if (it == map->end()) {
      auto created = std::make_shared<PoisonMutex<InputDeviceSession>>();
      {
        auto s = created->lock();
        s->device_name = device_name;
        s->router = std::make_shared<PoisonMutex<InputAudioRouter>>(*clock_);
        // The flag starts true. ensure_stream clears it on its first call, and with no stream yet,
        // the reset there does nothing.
        s->stream_error = std::make_shared<std::atomic<bool>>(true);
        s->backend = backend_;
        s->clock = clock_;
        s->workers = workers_;
      }
      it = map->emplace(device_name, std::move(created)).first;
    }
    session = it->second;
  }

  auto s = session->lock();
  // The count rises before ensure_stream, so the first tap starts the stream at once. Later taps
  // find a stream running or starting, and nothing new begins.
  s->tap_count += 1;
  s->ensure_stream();

  // The router is locked while the session is still held, session before router. Ids start at 1
  // and are never reused within a session.
  auto router = s->router->lock();
  const std::uint64_t id = router->next_tap_id++;
  // A zero-channel tap still gets a one-channel meter, while its channels cell keeps the
  // registered 0.
  const std::size_t meter_channels = std::max<std::size_t>(channel_count, 1);
  auto queue = std::make_shared<TapQueue>(kTapQueueCapacity);
  auto channels = std::make_shared<std::atomic<std::size_t>>(channel_count);
  auto meter_state = make_visualizer_state(meter_channels, clock_->now());
  router->taps.push_back(InputAudioTap{
      .queue = queue,
      .channels = channels,
      .meter = AudioVisualizerBackend::with_state(tap_meter_config(meter_channels), meter_state, *clock_),
      .tap_id = id,
      .channel_offset = channel_offset,
      .channel_count = channel_count,
  });
  // The handle shares the queue, the channel cell, the router's rate cell and the meter state, so
  // it stays usable after unregister_tap removes the tap.
  return InputTapHandle{queue, channels, router->sample_rate, meter_state, id};
}

void AudioInputEngine::unregister_tap(const std::string& device_name, std::uint64_t tap_id) {
  SharedInputSession session;
  {
    auto map = sessions_.lock();
    auto it = map->find(device_name);
    if (it == map->end()) return;
    session = it->second;
  }

  bool now_unused = false;
  {
    auto s = session->lock();
    bool removed = false;
    {
      auto router = s->router->lock();
      auto& taps = router->taps;
      auto it = std::find_if(taps.begin(), taps.end(), [&](const InputAudioTap& t) { return t.tap_id == tap_id; });
      if (it != taps.end()) {
        taps.erase(it);
        removed = true;
      }
    }
    // The count changes only when the id was found, so an unknown or repeated id changes nothing.
    if (removed && s->tap_count > 0) s->tap_count -= 1;
    if (removed && s->tap_count == 0) {
      // Dropping the stream closes the device. Dropping pending discards a start in flight, whose
      // worker runs on until it is joined.
      s->stream.reset();
      s->pending.reset();
      now_unused = true;
    }
  }

  // Between releasing the session and retaking the map, another register_tap may have found this
  // session and added a tap. So the entry is erased only while the count is still zero, locking
  // the session under the map.
  if (now_unused) {
    auto map = sessions_.lock();
    auto it = map->find(device_name);
    if (it != map->end() && it->second->lock()->tap_count == 0) map->erase(it);
  }
}

void AudioInputEngine::ensure_streams() {
  // Iterates a copied list, so the map lock is not held while each session is locked and polled.
  for (const auto& session : sessions()) session->lock()->ensure_stream();
}

std::vector<SharedInputSession> AudioInputEngine::sessions() const {
  auto map = sessions_.lock();
  std::vector<SharedInputSession> list;
  list.reserve(map->size());
  for (const auto& [name, session] : *map) list.push_back(session);
  return list;
}

SharedInputSession AudioInputEngine::session(const std::string& device_name) const {
  auto map = sessions_.lock();
  auto it = map->find(device_name);
  return it == map->end() ? nullptr : it->second;
}

namespace input {

std::vector<InputDeviceInfo> list_input_devices(AudioBackend& backend) {
  std::vector<InputDeviceInfo> list;
  auto devices = backend.devices();
  if (!devices.ok()) return list;
  // A device that cannot give its name or its default input configuration is skipped; the others
  // are still listed.
  for (const auto& device : devices.value()) {
    if (!device->supports_input()) continue;
    auto name = device->name();
    if (!name.ok()) continue;
    auto config = device->default_input_config();
    if (!config.ok()) continue;
    list.push_back(InputDeviceInfo{std::move(name.value()), config.value().sample_rate, config.value().channels});
  }
  return list;
}

std::vector<InputDeviceInfo> list_input_devices() { return list_input_devices(*default_audio_backend()); }

StreamStartResult build_input_stream(AudioBackend& backend, const std::string& device_name, SharedInputRouter router,
                                     std::shared_ptr<std::atomic<bool>> restart) {
  std::shared_ptr<AudioDevice> device;
  // Enumeration failure and a missing name both end in InputDeviceNotFound. The first
  // input-capable device with an exactly equal name is used.
  auto devices = backend.devices();
  if (devices.ok()) {
    for (const auto& candidate : devices.value()) {
      if (!candidate->supports_input()) continue;
      auto name = candidate->name();
      if (name.ok() && name.value() == device_name) {
        device = candidate;
        break;
      }
    }
  }
  if (!device) return audio_error(AudioError::InputDeviceNotFound);

  auto defaults = device->default_input_config();
  if (!defaults.ok()) return audio_error(AudioError::InputConfig, defaults.failure());
  const DeviceConfig& def = defaults.value();
  // The device's default channels and rate are used. A buffer size of 0 leaves the choice to the
  // backend, which the PortAudio backend maps to an unspecified frame count.
  const StreamConfig config{def.channels, def.sample_rate, 0};

  // A stream error sets the restart flag, so the next ensure_stream drops the stream and starts
  // again without waiting for the retry pace.
  auto on_error = [restart, device_name](const Error& error) {
    log_line("Audio input stream error (" + device_name + "): " + error.message);
    restart->store(true, std::memory_order_release);
  };
  // Each case below either assigns built or returns, so this initial error is never returned.
  Result<std::unique_ptr<AudioStream>> built = Error{};
  switch (def.format) {
    case SampleFormat::F32:
      built = device->build_input_stream(
          config, def.format, make_capture_callback<float>(router, def.channels, def.sample_rate, [](float s) { return s; }),
          on_error);
      break;
    case SampleFormat::I16:
      built = device->build_input_stream(
          config, def.format, make_capture_callback<std::int16_t>(router, def.channels, def.sample_rate, i16_to_f32),
          on_error);
      break;
    case SampleFormat::U16:
      built = device->build_input_stream(
          config, def.format, make_capture_callback<std::uint16_t>(router, def.channels, def.sample_rate, u16_to_f32),
          on_error);
      break;
    // Formats other than F32, I16 and U16 fail here, before any stream is built.
    default:
      return audio_error(AudioError::UnsupportedSampleFormat, sample_format_name(def.format));
  }
  if (!built.ok()) return audio_error(AudioError::BuildStream, built.failure());

  std::unique_ptr<AudioStream> stream = std::move(built.value());
  auto played = stream->play();
  if (!played.ok()) return audio_error(AudioError::PlayStream, played.failure());
  // The flag is cleared only once play has succeeded, so a request set before this start does not
  // drop the new stream at its first poll.
  restart->store(false, std::memory_order_release);
  return PendingStream{std::move(stream), def.sample_rate, def.channels};
}

}  // namespace input
}  // namespace ovrex::audio
