// Stand-ins for the program output's neighbours in tests: an encoder that records what it is
// given and fails its start on request, and audio taps filled by the test.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/frame_queue.h"
#include "common/log.h"
#include "output/audio_mixer.h"
#include "output/encoder.h"

namespace ovrex::output::test {

// What a FakeEncoder saw; shared so that a test keeps it after the bridge dropped the encoder.
struct EncoderLog {
  std::mutex mutex;
  int starts = 0;          // start calls that reached the encoder
  int stops = 0;
  struct Video {
    std::size_t samples = 0, width = 0, height = 0, stride = 0;
    std::uint8_t flag = 0;
    std::vector<std::uint16_t> first_pixel;
  };
  std::vector<Video> videos;
  std::vector<std::vector<float>> audio;     // samples of every audio block
  std::vector<std::uint32_t> audio_rates;
  std::optional<std::string> fail_with;      // start fails with this text while set
  std::string start_line = "fake: starting"; // written to the log by every start attempt
  bool destroyed = false;
};

struct FakeEncoder final : MediaOutputEncoder {
  explicit FakeEncoder(std::shared_ptr<EncoderLog> log, std::string name = "fake")
      : log(std::move(log)), name(std::move(name)) {}
  ~FakeEncoder() override {
    std::lock_guard lock(log->mutex);
    log->destroyed = true;
  }
  Status start() override {
    std::lock_guard lock(log->mutex);
    ++log->starts;
    log_line(log->start_line);
    if (log->fail_with) return make_error(*log->fail_with);
    return Status::success();
  }
  void stop() override {
    std::lock_guard lock(log->mutex);
    ++log->stops;
  }
  std::string_view _name() const override { return name; }
  void send_video(const OutputVideoFrame& frame) override {
    std::lock_guard lock(log->mutex);
    EncoderLog::Video v{frame.data.size(), frame.width, frame.height, frame.stride, frame.flag, {}};
    if (frame.data.size() >= 4) v.first_pixel.assign(frame.data.begin(), frame.data.begin() + 4);
    log->videos.push_back(std::move(v));
  }
  void send_audio(const OutputAudioFrame& frame) override {
    std::lock_guard lock(log->mutex);
    log->audio.emplace_back(frame.samples.begin(), frame.samples.end());
    log->audio_rates.push_back(frame.sample_rate);
  }

  std::shared_ptr<EncoderLog> log;
  std::string name;
};

// A tap whose queue, channel count and rate the test controls.
struct TestTap {
  explicit TestTap(std::size_t channels = 2, std::uint32_t rate = 48000)
      : queue(std::make_shared<audio::TapQueue>(1'920'000)),
        channels(std::make_shared<std::atomic<std::size_t>>(channels)),
        rate(std::make_shared<std::atomic<std::uint32_t>>(rate)) {}

  SharedAudioTapConfig config(std::uint32_t delay_ms = 0) const {
    SharedAudioTapConfig c;
    c.buffer = queue;
    c.channels = channels;
    c.sample_rate = rate;
    c.delay_ms = delay_ms;
    return c;
  }
  // Pushes `frames` tap frames whose pair p holds (left[p], right[p]).
  void push(std::size_t frames, float left, float right, std::size_t pair = 0) {
    audio::TapQueue::Frame f{};
    f[2 * pair] = left;
    f[2 * pair + 1] = right;
    for (std::size_t i = 0; i < frames; ++i) queue->try_push_frame(f);
  }
  void push_frame(const audio::TapQueue::Frame& f, std::size_t frames = 1) {
    for (std::size_t i = 0; i < frames; ++i) queue->try_push_frame(f);
  }

  std::shared_ptr<audio::TapQueue> queue;
  std::shared_ptr<std::atomic<std::size_t>> channels;
  std::shared_ptr<std::atomic<std::uint32_t>> rate;
};

}  // namespace ovrex::output::test
