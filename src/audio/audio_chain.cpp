#include "audio/audio_chain.h"

#include <algorithm>
#include <limits>
#include <string>

#include "audio/sample_convert.h"
#include "common/bounded_call.h"
#include "common/log.h"
#include "common/thread.h"

namespace ovrex::audio {
namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Samples taken from the queue per step of the render callback.
constexpr std::size_t kRenderChunk = 1024;

// The render callback for device samples of type S. Device slots are filled in pairs, each pair
// from one whole stereo frame of the queue (taken many frames at a time). When the queue runs
// dry, one pair gets silence and sets the underrun flag, and the next pair tries the queue
// again, so playback resumes as soon as samples arrive. On a device whose buffers hold an odd
// number of slots, the right half of the last frame waits for the first slot of the next
// buffer.
template <class S, class Convert>
OutputDataCallback make_render_callback(std::shared_ptr<StereoQueue> queue, std::shared_ptr<std::atomic<bool>> underrun,
                                        S silence, Convert convert) {
  return [queue = std::move(queue), underrun = std::move(underrun), silence, convert, right_waiting = false,
          right = 0.0f, scratch = std::vector<float>(kRenderChunk)](const OutputBuffer& buffer) mutable {
    S* out = static_cast<S*>(buffer.data);
    const std::size_t n = buffer.samples;
    std::size_t i = 0;
    if (right_waiting && i < n) {
      out[i++] = convert(right);
      right_waiting = false;
    }
    while (i < n) {
      const std::size_t whole = (n - i) / kStereoSamples * kStereoSamples;
      if (whole == 0) {  // one slot left: a frame's left now, its right in the next buffer
        float frame[kStereoSamples];
        if (queue->try_pop_n(frame)) {
          out[i++] = convert(frame[0]);
          right = frame[1];
          right_waiting = true;
        } else {
          out[i++] = silence;
          underrun->store(true, std::memory_order_relaxed);
        }
        continue;
      }
      const std::size_t want = std::min(whole, scratch.size());
      const std::size_t got = queue->try_pop_up_to(std::span<float>(scratch.data(), want));
      for (std::size_t k = 0; k < got; ++k) out[i + k] = convert(scratch[k]);
      i += got;
      if (got < want) {
        out[i++] = silence;
        out[i++] = silence;
        underrun->store(true, std::memory_order_relaxed);
      }
    }
  };
}

std::shared_ptr<AudioDevice> find_output_device(AudioBackend& backend, const std::optional<std::string>& name) {
  if (name) {
    auto devices = backend.devices();
    if (devices.ok()) {
      for (const auto& device : devices.value()) {
        if (!device->supports_output()) continue;
        auto device_name = device->name();
        if (device_name.ok() && device_name.value() == *name) return device;
      }
    }
  }
  return backend.default_output_device();
}

}  // namespace

std::size_t audio_queue_capacity(std::size_t channels, std::uint32_t buffer_ms) {
  std::uint64_t product = saturating_mul(saturating_mul(std::max<std::uint64_t>(channels, 1), 48'000),
                                         std::max<std::uint32_t>(buffer_ms, 1));
  std::uint64_t capacity = std::max<std::uint64_t>(2'048, product / 1'000);
  return static_cast<std::size_t>(capacity);
}

void AudioProducer::push_samples(std::span<const float> samples) {
  std::size_t i = 0;
  if (held_left_) {
    if (samples.empty()) return;
    const float frame[kStereoSamples] = {*held_left_, samples[0]};
    held_left_.reset();
    queue_->push_n_drop_oldest(frame);
    i = 1;
  }
  const std::size_t whole = (samples.size() - i) / kStereoSamples * kStereoSamples;
  // All at once when there is room; otherwise frame by frame, each making room for itself.
  queue_->push_n_drop_oldest(samples.subspan(i, whole));
  i += whole;
  if (i < samples.size()) held_left_ = samples[i];
}

AudioChain::AudioChain(const AudioChainConfig& config, std::shared_ptr<AudioBackend> backend, const Clock& clock)
    : backend_(std::move(backend)),
      clock_(&clock),
      queue_(std::make_shared<StereoQueue>(audio_queue_capacity(config.channels, config.buffer_ms))),
      underrun_(std::make_shared<std::atomic<bool>>(false)),
      stream_error_(std::make_shared<std::atomic<bool>>(false)),
      device_rate_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      // A requested rate of 0 means none, as in set_sample_rate.
      sample_rate_(config.sample_rate == 0u ? std::nullopt : config.sample_rate) {}

AudioChain::~AudioChain() {
  close_stream();
  if (workers_ && !workers_->join_all_within(kDeviceCloseLimit)) {
    log_line("Audio output: a device start did not finish within " + std::to_string(kDeviceCloseLimit.count()) +
             " ms; it is left behind");
  }
}

void AudioChain::close_stream() {
  // A start in flight goes too: a stream it already handed over is closed like the running one.
  std::optional<ChannelReceiver<StreamStartResult>> pending = std::move(pending_);
  pending_.reset();
  std::unique_ptr<AudioStream> stream = std::move(stream_);
  if (!stream && !pending) return;
  if (!run_within("audio-stream-close", kDeviceCloseLimit,
                  [stream = std::move(stream), pending = std::move(pending)]() mutable {
                    stream.reset();
                    pending.reset();
                  })) {
    log_line("Audio output: the device did not close within " + std::to_string(kDeviceCloseLimit.count()) +
             " ms; going on without waiting for it");
  }
}

Status AudioChain::ensure_stream() {
  workers_->reap();
  // 1. Collect a start in flight.
  if (pending_) {
    std::optional<StreamStartResult> result;
    switch (pending_->try_recv(result)) {
      case ChannelPoll::Value: {
        pending_.reset();
        if (!result->ok()) return result->failure();
        PendingStream& started = result->value();
        stream_ = std::move(started.stream);
        device_rate_->store(started.sample_rate, std::memory_order_release);
        device_channels_ = started.channels;
        last_start_ = clock_->now();
        return Status::success();
      }
      case ChannelPoll::Empty:
        return Status::success();
      case ChannelPoll::Disconnected:
        pending_.reset();
        break;
    }
  }
  // 2. Restart on request, once the running stream has played for the guard time.
  if (stream_error_->exchange(false, std::memory_order_acq_rel)) {
    if (stream_ && last_start_ && clock_->now() - *last_start_ < kRestartGuard) {
      stream_error_->store(true, std::memory_order_release);
      return Status::success();
    }
    close_stream();
  }
  // 3. Start.
  if (!stream_ && !pending_) start_stream_async();
  return Status::success();
}

void AudioChain::start_stream_async() {
  auto [sender, receiver] = make_channel<StreamStartResult>(1);
  pending_.emplace(std::move(receiver));
  workers_->start_named("audio-stream-init", "failed to spawn audio-stream-init thread",
                         [sender = std::move(sender), backend = backend_, queue = queue_, underrun = underrun_,
                          restart = stream_error_, name = device_name_, rate = sample_rate_]() mutable {
                           sender.send(build_audio_stream(*backend, name, rate, queue, underrun, restart));
                         });
}

void AudioChain::disable_output() {
  close_stream();
  stream_error_->store(false, std::memory_order_release);
  device_rate_->store(0, std::memory_order_release);
  queue_->drain();
  underrun_->store(false, std::memory_order_release);
}

void AudioChain::set_sample_rate(std::uint32_t rate) {
  std::optional<std::uint32_t> requested;
  if (rate != 0) requested = rate;
  if (requested == sample_rate_) return;
  sample_rate_ = requested;
  request_restart();
}

void AudioChain::set_device_name(std::optional<std::string> name) {
  if (name == device_name_) return;
  device_name_ = std::move(name);
  request_restart();
}

void AudioChain::flush() {
  queue_->drain();
  underrun_->store(false, std::memory_order_release);
}

StreamStartResult build_audio_stream(AudioBackend& backend, const std::optional<std::string>& device_name,
                                     std::optional<std::uint32_t> sample_rate,
                                     std::shared_ptr<StereoQueue> queue, std::shared_ptr<std::atomic<bool>> underrun,
                                     std::shared_ptr<std::atomic<bool>> restart) {
  auto device = find_output_device(backend, device_name);
  if (!device) return audio_error(AudioError::NoDefaultOutputDevice);

  auto defaults = device->default_output_config();
  if (!defaults.ok()) return audio_error(AudioError::OutputConfig, defaults.failure());
  const DeviceConfig& def = defaults.value();
  if (def.format != SampleFormat::F32 && def.format != SampleFormat::I16 && def.format != SampleFormat::U16) {
    return audio_error(AudioError::UnsupportedSampleFormat, sample_format_name(def.format));
  }

  StreamConfig config{def.channels, sample_rate.value_or(def.sample_rate), 0};
  auto on_error = [restart](const Error& error) {
    log_line("Audio stream error: " + error.message);
    restart->store(true, std::memory_order_release);
  };
  auto build = [&](const StreamConfig& c) {
    switch (def.format) {
      case SampleFormat::I16:
        return device->build_output_stream(c, def.format,
                                           make_render_callback<std::int16_t>(queue, underrun, kSilenceI16, f32_to_i16),
                                           on_error);
      case SampleFormat::U16:
        return device->build_output_stream(
            c, def.format, make_render_callback<std::uint16_t>(queue, underrun, kSilenceU16, f32_to_u16), on_error);
      default:
        return device->build_output_stream(
            c, def.format, make_render_callback<float>(queue, underrun, kSilenceF32, [](float s) { return s; }),
            on_error);
    }
  };

  auto built = build(config);
  if (!built.ok() && built.error_code<DeviceErrorKind>() == DeviceErrorKind::ConfigNotSupported && sample_rate) {
    log_line("Audio output device does not support " + std::to_string(*sample_rate) + " Hz; using " +
             std::to_string(def.sample_rate) + " Hz instead");
    config.sample_rate = def.sample_rate;
    built = build(config);
  }
  if (!built.ok()) return audio_error(AudioError::BuildStream, built.failure());

  std::unique_ptr<AudioStream> stream = std::move(built.value());
  auto played = stream->play();
  if (!played.ok()) return audio_error(AudioError::PlayStream, played.failure());
  // The restart request is left alone here: a request raised while this start was in flight
  // (another device or rate chosen meanwhile) must still be acted on once the stream runs.
  return PendingStream{std::move(stream), config.sample_rate, config.channels};
}

std::vector<std::string> list_output_devices(AudioBackend& backend) {
  std::vector<std::string> names;
  auto devices = backend.devices();
  if (!devices.ok()) return names;
  for (const auto& device : devices.value()) {
    if (!device->supports_output()) continue;
    auto name = device->name();
    if (name.ok()) names.push_back(std::move(name.value()));
  }
  return names;
}

std::vector<std::string> list_output_devices() { return list_output_devices(*default_audio_backend()); }

}  // namespace ovrex::audio
