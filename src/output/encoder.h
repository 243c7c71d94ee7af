#pragma once
// The interface every program output is driven through, the borrowed frames it is given and
// the settings an output is made from.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex::output {

// A borrowed picture: 16-bit samples holding 10-bit levels (0..1023), four per pixel, rows top
// to bottom. `flag` 0: R, G, B, A order (always, from the compositor); 1: B, G, R, A. `stride`
// is samples per row (4 * width from the compositor); the encoders take rows as tightly packed.
struct OutputVideoFrame {
  std::span<const std::uint16_t> data;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t stride = 0;
  std::uint8_t flag = 0;
};

// A borrowed block of audio: 32-bit floats interleaved by channel, `frames` per channel.
struct OutputAudioFrame {
  std::span<const float> samples;
  std::size_t channels = 0;
  std::size_t frames = 0;
  std::uint32_t sample_rate = 0;
};

// What an output is called (its published name) and how fast it runs.
struct MediaOutputSettings {
  std::string name;
  std::uint32_t fps = 0;

  // A copy with the name's leading and trailing Unicode white space removed and an fps of 0
  // raised to 1.
  MediaOutputSettings sanitized() const;
  bool operator==(const MediaOutputSettings&) const = default;
};

// One program output. Its owner calls it from one thread at a time (under the output bridge's
// lock), but from different threads over its life: nothing may be tied to the creating thread.
class MediaOutputEncoder {
 public:
  virtual ~MediaOutputEncoder() = default;

  // Opens the destination unless it is open; called again and again, each failure is reported
  // anew as the user's message text.
  virtual Status start() = 0;
  // Releases the destination; harmless when not started. A later start opens it again.
  virtual void stop() = 0;
  // The output name (the encoder's own copy of the settings' name).
  virtual std::string_view _name() const = 0;
  // Sends or queues one picture; never reports an error.
  virtual void send_video(const OutputVideoFrame& frame) = 0;
  // Sends one block of audio; never reports an error.
  virtual void send_audio(const OutputAudioFrame& frame) = 0;
};

}  // namespace ovrex::output
