/*
 * Implements the output audio mixer and its chunk queue. The queue keeps heap-allocated chunks in
 * a drop-oldest ring and frees whatever it drops or still holds. Each mixer pass copies the tap
 * configuration under its lock and folds each tap to stereo. It then resamples external audio to
 * the driving rate, runs it through a delay line and cuts the driving buffer into chunks one video
 * frame long. The thread repeats passes until its stop flag is set.
 */
#include "output/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/thread.h"

namespace ovrex::output {

// The ring holds raw pointers, so the chunks still queued are freed here.
AudioChunkQueue::~AudioChunkQueue() {
  AudioChunk* chunk = nullptr;
  while (ring_.try_pop(chunk)) delete chunk;
}

void AudioChunkQueue::push_drop_oldest(AudioChunk chunk) {
  // The chunk moves to the heap so that the ring only ever exchanges pointers.
  auto* owned = new AudioChunk(std::move(chunk));
  // Another producer may fill the room we made; then make room again. With one producer (the
  // mixer) this runs at most twice.
  for (;;) {
    if (ring_.try_push(owned)) return;
    AudioChunk* oldest = nullptr;
    if (ring_.try_pop(oldest)) delete oldest;
  }
}

std::optional<AudioChunk> AudioChunkQueue::pop() {
  AudioChunk* chunk = nullptr;
  if (!ring_.try_pop(chunk)) return std::nullopt;
  // The chunk is moved out before its heap copy is deleted.
  std::optional<AudioChunk> out(std::move(*chunk));
  delete chunk;
  return out;
}

SharedAudioTapConfig embedded_tap_config(const ndi::AudioTapHandle& tap, const std::array<bool, 8>& pair_mask) {
  SharedAudioTapConfig config;
  config.pair_mask = pair_mask;
  config.buffer = tap.queue;
  config.channels = tap.channels;
  config.sample_rate = tap.sample_rate;
  config.pairs_per_frame = 8;
  config.delay_ms = 0;
  return config;
}

SharedAudioTapConfig external_tap_config(const audio::InputTapHandle& tap, std::uint32_t delay_ms) {
  SharedAudioTapConfig config;
  config.buffer = tap.queue;
  config.channels = tap.channels;
  config.sample_rate = tap.sample_rate;
  config.pairs_per_frame = 8;
  config.delay_ms = delay_ms;
  return config;
}

void drain_tap_to_stereo(const SharedAudioTapConfig& tap, std::array<float, 16>& scratch,
                         std::deque<float>& destination) {
  if (!tap.buffer) return;
  // A missing or zero channel count counts as one channel. Active pairs are the channel count
  // rounded up to whole pairs and capped by `pairs`, so 3 channels give 2 pairs.
  const std::size_t pairs = std::clamp<std::size_t>(tap.pairs_per_frame, 1, 8);
  std::size_t channels = tap.channels ? tap.channels->load(std::memory_order_relaxed) : 0;
  if (channels == 0) channels = 1;
  const std::size_t active = std::min(pairs, (channels + 1) / 2);
  while (tap.buffer->try_pop_frame(scratch)) {
    float left = 0.0f, right = 0.0f;
    std::size_t count = 0;
    for (std::size_t p = 0; p < active; ++p) {
      if (!tap.pair_mask[p]) continue;
      left += scratch[2 * p];
      right += scratch[2 * p + 1];
      ++count;
    }
    // With pairs 0 and 1 selected and left samples 0.2 and 0.6, the left output is 0.4. When no
    // active pair is selected, the output is silence.
    if (count == 0) {
      left = right = 0.0f;
    } else {
      const float inverse = 1.0f / static_cast<float>(count);
      left *= inverse;
      right *= inverse;
    }
    destination.push_back(left);
    destination.push_back(right);
  }
}

namespace {

// A missing or zero rate becomes 1, so the chunk-size and duration divisions never divide by zero.
std::uint32_t rate_of(const SharedAudioTapConfig& tap) {
  const std::uint32_t rate = tap.sample_rate ? tap.sample_rate->load(std::memory_order_relaxed) : 0;
  return rate == 0 ? 1 : rate;
}

}  // namespace

AudioMixer::AudioMixer(SharedDualTapConfig taps_in, SharedAudioChunkQueue queue_in, std::uint32_t fps_in)
    : taps(std::move(taps_in)), queue(std::move(queue_in)), fps(fps_in == 0 ? 1 : fps_in) {
  convert_in.reserve(8192);
  convert_out.reserve(8192);
}

std::chrono::microseconds AudioMixer::pass() {
  std::optional<SharedAudioTapConfig> embedded, external;
  {
    auto guard = taps->lock();
    embedded = guard->embedded;
    external = guard->external;
  }

  // With neither tap present, all buffered audio is discarded, so nothing old is left to play when
  // a tap comes back.
  if (!embedded && !external) {
    embedded_buffer.clear();
    external_buffer.clear();
    external_raw.clear();
    delay_line.clear();
    return std::chrono::milliseconds(5);
  }

  if (embedded) {
    drain_tap_to_stereo(*embedded, scratch, embedded_buffer);
  } else {
    embedded_buffer.clear();
  }

  // The embedded tap sets the rate and the chunking whenever it is present; otherwise the external
  // tap does.
  const std::uint32_t rate = embedded ? rate_of(*embedded) : rate_of(*external);

  if (external) {
    drain_tap_to_stereo(*external, scratch, external_raw);
    // The external audio is brought to the driving rate (the embedded tap's) so that both play
    // at their own speed; alone it drives at its own rate.
    const std::uint32_t external_rate = rate_of(*external);
    // The rates are set on every pass, so a rate change in either tap applies from the next pass
    // on.
    external_resampler.set_rates(external_rate, embedded ? rate : external_rate);
    if (!external_raw.empty()) {
      convert_in.assign(external_raw.begin(), external_raw.end());
      external_raw.clear();
      external_resampler.process_into(convert_in, convert_out);
      external_buffer.insert(external_buffer.end(), convert_out.begin(), convert_out.end());
    }
    // The delay counts at the driving rate.
    const std::size_t target =
        2 * static_cast<std::size_t>(static_cast<std::uint64_t>(rate) * external->delay_ms / 1000);
    while (delay_line.size() < target) delay_line.push_front(0.0f);
    while (delay_line.size() > target) delay_line.pop_front();
  } else {
    external_buffer.clear();
    external_raw.clear();
    delay_line.clear();
    // The external tap is gone, so the converter is replaced with a fresh pass-through one.
    external_resampler = audio::StereoResampler(0, 0);
  }

  // Stereo frames per chunk: one video frame's worth.
  const float per_frame = std::round(static_cast<float>(rate) / static_cast<float>(fps));
  // At 48000 Hz and 30 fps a chunk holds 1600 stereo frames, which is 3200 floats.
  const std::size_t frames = per_frame < 1.0f ? 1 : static_cast<std::size_t>(per_frame);
  const std::size_t floats = 2 * frames;

  std::deque<float>& driving = embedded ? embedded_buffer : external_buffer;
  // Only the driving buffer decides how many chunks are cut; samples missing from the other buffer
  // are mixed in as zeros.
  while (driving.size() >= floats) {
    AudioChunk chunk;
    chunk.samples.resize(floats);
    chunk.frames = frames;
    chunk.sample_rate = rate;
    for (std::size_t i = 0; i < floats; ++i) {
      if (!external) {
        chunk.samples[i] = embedded_buffer.front();
        embedded_buffer.pop_front();
        continue;
      }
      float e = 0.0f;
      if (embedded && !embedded_buffer.empty()) {
        e = embedded_buffer.front();
        embedded_buffer.pop_front();
      }
      float x = 0.0f;
      if (!external_buffer.empty()) {
        x = external_buffer.front();
        external_buffer.pop_front();
      }
      // Each external sample enters the delay line as the oldest one leaves, so the output lags by
      // the line's length. With both taps present, the two signals are averaged.
      delay_line.push_back(x);
      const float d = delay_line.front();
      delay_line.pop_front();
      chunk.samples[i] = embedded ? (e + d) * 0.5f : d;
    }
    queue->push_drop_oldest(std::move(chunk));
  }

  // The external backlog is held to four chunks.
  while (external_buffer.size() > 4 * floats) external_buffer.pop_front();

  // At 1600 frames and 48000 Hz a chunk lasts 33333 us, so the pass asks for about 16.7 ms of
  // sleep. The 500 us floor keeps very short chunks from spinning the loop.
  const std::uint64_t chunk_us = static_cast<std::uint64_t>(frames) * 1'000'000 / rate;
  return std::chrono::microseconds(std::max<std::uint64_t>(500, chunk_us / 2));
}

AudioMixerThread start_audio_mixer_thread(SharedDualTapConfig taps, SharedAudioChunkQueue queue, std::uint32_t fps) {
  AudioMixerThread mixer;
  mixer.stop_flag = std::make_shared<std::atomic<bool>>(false);
  mixer.taps = taps;
  // The mixer state moves into the thread's lambda, so only that thread touches it.
  mixer.handle = spawn_named_thread(
      "audio-output-mixer", "failed to spawn audio output mixer thread",
      [stop = mixer.stop_flag, state = AudioMixer(std::move(taps), std::move(queue), fps)]() mutable {
        while (!stop->load(std::memory_order_acquire)) {
          const std::chrono::microseconds pause = state.pass();
          // The flag is checked again after the pass, so a stop requested during the pass does not
          // wait out a full sleep.
          if (stop->load(std::memory_order_acquire)) break;
          std::this_thread::sleep_for(pause);
        }
      });
  return mixer;
}

}  // namespace ovrex::output
