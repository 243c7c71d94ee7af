/*
 * Runs the monitoring audio pump. Each pass drains the tap and averages the enabled stereo pairs
 * into one interleaved stereo queue. It then hands what lies beyond a hold-back reserve to the
 * producer, at most 128 values at a time, resampling when the rates differ. `run` repeats passes
 * until the stop flag is set, and `AudioPumpThread` owns that thread and joins it on stop.
 */
#include "viewer/audio_pump.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ovrex::viewer {

std::size_t pump_hold_back(std::uint32_t rate_in) {
  const auto values = static_cast<std::size_t>(std::llround(static_cast<double>(rate_in) * 0.008));
  // Clearing bit 0 keeps whole stereo frames: 44100 × 0.008 = 352.8 rounds to 353, then becomes
  // 352.
  return values & ~std::size_t{1};
}

namespace {
// Keeps the resampler's first output rate at least 1; `pass` sets the real rates before each use.
std::uint32_t initial_output_rate(std::uint32_t rate) { return rate < 2 ? 1 : rate; }
}  // namespace

AudioPump::AudioPump(AudioPumpInputs inputs)
    : in(std::move(inputs)), resampler(48000, initial_output_rate(in.producer.device_rate())) {
  transfer.reserve(kPumpMaxTransfer);
}

PumpWait AudioPump::pass() {
  const std::size_t c = std::max<std::size_t>(in.channels->load(std::memory_order_acquire), 1);
  // Channels round up to pairs, so 3 channels use 2 pairs; the count is capped at 8.
  const std::size_t pairs = std::min((c + 1) / 2, kPumpMaxPairs);
  std::array<bool, kPumpMaxPairs> enabled{};
  {
    std::lock_guard lock(in.pairs->mutex);
    enabled = in.pairs->enabled;
  }

  audio::TapQueue::Frame frame{};
  while (in.tap->try_pop_frame(frame)) {
    float left = 0.0f, right = 0.0f;
    std::size_t counted = 0;
    for (std::size_t p = 0; p < pairs; ++p) {
      if (!enabled[p]) continue;
      left += frame[2 * p];
      right += frame[2 * p + 1];
      ++counted;
    }
    // With no pair enabled, the frame adds silence (0, 0).
    if (counted > 0) {
      left /= static_cast<float>(counted);
      right /= static_cast<float>(counted);
    }
    queue.push_back(left);
    queue.push_back(right);
  }

  const std::uint32_t rate_in = in.sample_rate->load(std::memory_order_acquire);
  const std::uint32_t rate_out = in.producer.device_rate();
  const std::size_t hold = pump_hold_back(rate_in);
  if (rate_in == 0 || rate_out == 0) {
    // Nothing can leave: keep the newest hold-back only, so memory stays bounded.
    if (queue.size() > hold) queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(hold));
    return in.tap->frames() > 0 ? PumpWait::Yield : PumpWait::Sleep;
  }

  const std::size_t available = queue.size() > hold ? queue.size() - hold : 0;
  // The take is kept even so that a transfer never splits a left/right frame.
  const std::size_t take = std::min(available, kPumpMaxTransfer) & ~std::size_t{1};
  if (take >= kPumpMinTransfer) {
    transfer.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
    if (rate_in == rate_out) {
      in.producer.push_samples(transfer);
    } else {
      resampler.set_rates(rate_in, rate_out);
      std::vector<float> out = resampler.process(transfer);
      if (!out.empty()) in.producer.push_samples(out);
    }
  }
  const bool busy = in.tap->frames() > 0 || queue.size() > hold;
  return busy ? PumpWait::Yield : PumpWait::Sleep;
}

void AudioPump::run() {
  while (!in.stop->load(std::memory_order_acquire)) {
    if (pass() == PumpWait::Yield) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

AudioPumpThread::AudioPumpThread(AudioPumpInputs inputs) : stop_(inputs.stop) {
  // The pump is built here and moved into the lambda, so only the new thread touches it.
  thread_ = std::thread([pump = AudioPump(std::move(inputs))]() mutable { pump.run(); });
}

AudioPumpThread& AudioPumpThread::operator=(AudioPumpThread&& other) noexcept {
  if (this != &other) {
    // This object's own thread is stopped and joined before it takes over the other's.
    stop();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void AudioPumpThread::stop() {
  if (stop_) stop_->store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

}  // namespace ovrex::viewer
