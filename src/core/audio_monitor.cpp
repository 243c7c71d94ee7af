/*
 * Runs a thread that drains a viewer's tap queue and averages the selected stereo pairs of each
 * tap frame into one stereo frame. It stores these frames in a deque and pushes them to an audio
 * producer, resampling to the device rate when needed. Each pass flushes at most one chunk and
 * always keeps a hold-back sized from an environment preroll and the tap's current rate. A shared
 * stop flag ends the loop, and a second flag marks that the thread body has returned.
 */
#include "core/audio_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/stereo_pairs.h"
#include "common/host.h"
#include "common/thread.h"

namespace ovrex::core {

namespace {

constexpr double kDefaultPrerollMs = 8.0;
constexpr double kMaxPrerollMs = 50.0;

// A decimal or special floating-point text filling the whole value: optional sign, digits with
// an optional fraction and exponent, or inf / infinity / nan in any case. No blanks, no hex.
std::optional<double> parse_float(const std::string& text) {
  // Accepts text such as "1.", ".5" and "2e-3", but rejects "1e" (digits are reset after the
  // exponent marker), "e5", "." and a lone sign.
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i >= text.size()) return std::nullopt;
  std::string rest = text.substr(i);
  for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool negative = text[0] == '-';
  if (rest == "inf" || rest == "infinity") return negative ? -INFINITY : INFINITY;
  if (rest == "nan") return NAN;
  bool digits = false, dot = false, exponent = false;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const char c = rest[k];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !dot && !exponent) {
      dot = true;
    } else if (c == 'e' && digits && !exponent) {
      exponent = true;
      digits = false;
      if (k + 1 < rest.size() && (rest[k + 1] == '+' || rest[k + 1] == '-')) ++k;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // The whole text, sign included, is passed to strtod once the scan has accepted its shape.
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

double preroll_ms_from_env(const std::optional<std::string>& value) {
  if (!value) return kDefaultPrerollMs;
  const std::optional<double> parsed = parse_float(*value);
  if (!parsed) return kDefaultPrerollMs;
  // Checked before clamping, because clamp's comparisons give no defined ordering for NaN.
  if (std::isnan(*parsed)) return 0.0;
  return std::clamp(*parsed, 0.0, kMaxPrerollMs);
}

std::size_t holdback_samples(double preroll_ms, std::uint32_t source_rate) {
  // The negated comparison sends negatives, zero and NaN to 0. For example, 8 ms at 48000 Hz gives
  // 384, then rounds down to a multiple of kStereoSamples.
  if (!(preroll_ms > 0.0)) return 0;
  const double rate = static_cast<double>(std::max<std::uint32_t>(source_rate, 1));
  const auto samples = static_cast<std::size_t>(std::llround(preroll_ms / 1000.0 * rate));
  return samples / audio::kStereoSamples * audio::kStereoSamples;
}

void flush_ring(MonitorBuffer& buffer, std::uint32_t source_rate, audio::AudioProducer& producer,
                std::uint32_t device_rate, audio::StereoResampler& resampler, double preroll_ms) {
  // Only whole stereo frames are moved, so any trailing partial frame stays until its partner
  // arrives.
  const std::size_t n = buffer.size() / audio::kStereoSamples * audio::kStereoSamples;
  if (n == 0) return;
  const std::size_t h = holdback_samples(preroll_ms, source_rate);
  if (n <= h) return;
  // Because n and h are both whole frames, n - h is at least one frame here; the min caps the
  // chunk so it fits `taken`. For example, n=500 and h=384 move 116 samples, while n=1000 moves
  // 128.
  const std::size_t t = std::min({std::max<std::size_t>(n - h, audio::kStereoSamples), n, kMaxFlushSamples});
  float taken[kMaxFlushSamples];
  std::copy_n(buffer.begin(), t, taken);
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(t));
  const std::span<const float> samples(taken, t);
  if (source_rate == device_rate || source_rate == 0 || device_rate == 0) {
    producer.push_samples(samples);
    return;
  }
  // Rates are reapplied on every flush, so a change in tap or device rate takes effect on the next
  // chunk.
  resampler.set_rates(source_rate, device_rate);
  const std::vector<float> out = resampler.process(samples);
  // An empty output, for example while the resampler accumulates input, pushes nothing.
  if (!out.empty()) producer.push_samples(out);
}

std::array<float, 2> mix_tap_frame(const float* frame, const StereoPairMask& mask, std::size_t active_pairs) {
  float left = 0.0f, right = 0.0f;
  std::size_t counted = 0;
  // Pairs beyond `active_pairs` or kStereoPairCount are ignored even when masked. For example,
  // with pairs 1 and 3 masked and four active, left = (frame[0] + frame[4]) / 2.
  for (std::size_t k = 0; k < std::min(active_pairs, kStereoPairCount); ++k) {
    if (!mask[k]) continue;
    left += frame[2 * k];
    right += frame[2 * k + 1];
    ++counted;
  }
  if (counted == 0) return {0.0f, 0.0f};
  const float scale = 1.0f / static_cast<float>(counted);
  return {left * scale, right * scale};
}

namespace {

void run_audio_monitor(AudioMonitorInputs in, std::atomic<bool>& stop) {
  // The preroll is read once per thread, so an environment change needs a new monitor.
  const double preroll = preroll_ms_from_env(host().env_var("MULTIVIEW_AUDIO_PREROLL_MS"));
  const std::size_t limit = std::clamp<std::size_t>(in.pairs_limit, 1, kStereoPairCount);
  audio::StereoResampler resampler(48000, std::max<std::uint32_t>(in.device_rate_at_start, 1));
  MonitorBuffer buffer;
  float frame[audio::kTapFrameFloats];
  const auto device_rate = [&] { return in.producer.device_rate(); };
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) break;
    const std::size_t channels = std::max<std::size_t>(in.tap_channels->load(std::memory_order_relaxed), 1);
    // Rounds the channel count up to pairs: 6 channels give 3 and 1 channel gives 1, capped by
    // `limit`.
    const std::size_t active = std::clamp<std::size_t>((channels + 1) / 2, 1, limit);
    // Drains every full frame already queued before flushing, so one pass may add many frames but
    // move at most one chunk.
    while (in.tap_queue->try_pop_n(std::span<float>(frame, audio::kTapFrameFloats))) {
      const auto mixed = mix_tap_frame(frame, in.mask, active);
      buffer.push_back(mixed[0]);
      buffer.push_back(mixed[1]);
    }
    const std::uint32_t source_rate = in.tap_sample_rate->load(std::memory_order_relaxed);
    flush_ring(buffer, source_rate, in.producer, device_rate(), resampler, preroll);
    if (stop.load(std::memory_order_relaxed)) break;
    const std::size_t h = holdback_samples(preroll, source_rate);
    // Sleeps only when less than one tap frame is waiting and nothing lies beyond the hold-back;
    // otherwise it yields to keep up.
    if (in.tap_queue->size() < audio::kTapFrameFloats && buffer.size() <= h) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
  if (!buffer.empty()) {
    // This final flush still keeps the hold-back and moves at most one chunk.
    flush_ring(buffer, in.tap_sample_rate->load(std::memory_order_relaxed), in.producer, device_rate(), resampler,
               preroll);
  }
}

}  // namespace

AudioMonitorHandle spawn_audio_monitor(AudioMonitorInputs inputs) {
  AudioMonitorHandle handle;
  handle.stop = std::make_shared<std::atomic<bool>>(false);
  handle.finished = std::make_shared<std::atomic<bool>>(false);
  // The lambda holds its own copies of both flags, so they outlive the handle.
  handle.thread = spawn_named_thread(
      "audio-monitor", "failed to spawn audio monitor thread",
      [in = std::move(inputs), stop = handle.stop, finished = handle.finished]() mutable {
        // Marks the end however the body leaves, so the owner may release the handle.
        struct MarkFinished {
          std::atomic<bool>& flag;
          // The store runs from a destructor, so `finished` is set even if the body exits by an
          // exception.
          ~MarkFinished() { flag.store(true, std::memory_order_release); }
        } mark{*finished};
        run_audio_monitor(std::move(in), *stop);
      });
  return handle;
}

}  // namespace ovrex::core
