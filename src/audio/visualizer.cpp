/*
 * Computes meter values into the shared state. process_frame takes the state only by try-lock,
 * sizes it to the configured channel count, and writes one RMS level per channel for the block. It
 * then updates each peak: a level at or above the peak replaces it and restarts its hold;
 * otherwise, once the hold has passed, the peak decays by the factor once per whole step elapsed.
 * with_state sizes the state once, under a waiting lock, before the backend is built.
 */
#include "audio/visualizer.h"

#include <algorithm>
#include <cmath>

namespace ovrex::audio {
namespace {

using std::chrono::nanoseconds;

// factor^n by repeated squaring in single precision.
float powi(float factor, long long n) {
  float result = 1.0f;
  float base = factor;
  // n = 5 (binary 101) multiplies in factor and factor^4; an n of 0 or less gives 1.
  while (n > 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

float seconds_f32(nanoseconds d) { return static_cast<float>(static_cast<double>(d.count()) / 1e9); }

}  // namespace

AudioVisualizerState::AudioVisualizerState(std::size_t channels, Clock::time_point now)
    : levels(channels, 0.0f), peaks(channels, 0.0f), peak_times(channels, now) {}

void AudioVisualizerState::resize(std::size_t channels, Clock::time_point now) {
  levels.resize(channels, 0.0f);
  peaks.resize(channels, 0.0f);
  peak_times.resize(channels, now);
}

void AudioVisualizerState::reset(Clock::time_point now) {
  std::fill(levels.begin(), levels.end(), 0.0f);
  std::fill(peaks.begin(), peaks.end(), 0.0f);
  std::fill(peak_times.begin(), peak_times.end(), now);
}

SharedVisualizerState make_visualizer_state(std::size_t channels, Clock::time_point now) {
  return std::make_shared<PoisonMutex<AudioVisualizerState>>(channels, now);
}

AudioVisualizerBackend AudioVisualizerBackend::with_state(const AudioVisualizerConfig& config,
                                                          SharedVisualizerState state, const Clock& clock) {
  {
    auto guard = state->lock();
    if (guard->channels() != config.channels) guard->resize(config.channels, clock.now());
  }
  return AudioVisualizerBackend(config, std::move(state), clock);
}

void AudioVisualizerBackend::process_frame(std::size_t channels, std::size_t frames, std::span<const float> samples,
                                           Clock::time_point now) {
  auto guard = state_->try_lock();
  // A busy or poisoned state skips this block instead of waiting for the lock.
  if (!guard || guard->poisoned()) return;
  AudioVisualizerState& state = **guard;

  const std::size_t meter_channels = config_.channels;
  if (state.channels() != meter_channels) state.resize(meter_channels, clock_->now());

  // Levels.
  if (samples.empty() || channels == 0) {
    std::fill(state.levels.begin(), state.levels.end(), 0.0f);
  } else {
    if (frames == 0) frames = samples.size() / channels;
    const std::size_t measured = std::min(channels, meter_channels);
    for (std::size_t c = 0; c < measured; ++c) {
      // The block has fewer samples than this channel index, so it holds no sample of this
      // channel.
      if (c >= samples.size()) {
        state.levels[c] = 0.0f;
        continue;
      }
      float sum = 0.0f;
      std::size_t taken = 0;
      std::size_t pos = c;
      // Runs at least once, so taken is never 0 and the division below is defined; a trailing
      // partial frame counts when it reaches this channel.
      do {
        sum += samples[pos] * samples[pos];
        ++taken;
        pos += channels;
      } while (pos < samples.size() && taken < frames);
      state.levels[c] = std::sqrt(sum / static_cast<float>(taken));
    }
    for (std::size_t c = measured; c < meter_channels; ++c) state.levels[c] = 0.0f;
  }

  // Peaks.
  const nanoseconds hold = config_.hold.count() == 0 ? nanoseconds(std::chrono::milliseconds(1)) : config_.hold;
  const nanoseconds step = config_.step.count() == 0 ? nanoseconds(std::chrono::milliseconds(50)) : config_.step;
  const float factor = std::clamp(config_.decay, 0.0f, 1.0f);
  for (std::size_t i = 0; i < meter_channels; ++i) {
    const float level = state.levels[i];
    if (level >= state.peaks[i]) {
      state.peaks[i] = level;
      state.peak_times[i] = now;
      continue;
    }
    // A now earlier than the peak time counts as no time elapsed.
    const nanoseconds elapsed = now > state.peak_times[i] ? nanoseconds(now - state.peak_times[i]) : nanoseconds(0);
    if (elapsed <= hold) continue;
    const nanoseconds d = elapsed - hold;
    if (d < step) continue;
    const float t = seconds_f32(d);
    const float s = seconds_f32(step);
    const float whole_steps = std::floor(t / s);
    // n is kept within 1..1e9, so the cast stays in range.
    const long long n = whole_steps < 1.0f ? 1 : (whole_steps > 1e9f ? 1'000'000'000LL : static_cast<long long>(whole_steps));
    const float decayed = factor == 0.0f ? 0.0f : powi(factor, n) * state.peaks[i];
    // A level that is not a number (a NaN sample in the block) never replaces the peak.
    state.peaks[i] = std::fmax(level, decayed);
    // E.g. hold 1 ms, step 50 ms and 131 ms since the peak time: d = 130 ms and n = 2, so the peak
    // becomes factor² × peak. The peak time moves to now − 30 ms, so the partial step carries into
    // the next block.
    const float r = std::fmod(t, s);
    state.peak_times[i] = now - nanoseconds(std::llround(static_cast<double>(r) * 1e9));
  }
}

}  // namespace ovrex::audio
