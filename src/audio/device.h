#pragma once
// The audio device facility: enumeration of the system's audio devices and callback-driven
// input and output streams. Implemented on PortAudio (portaudio_backend.h) and by a scripted
// fake for tests (fake_audio_backend.h).
//
// Threading: a backend and its devices may be used from any thread; data and error callbacks run
// on the backend's own threads and must not block.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace ovrex::audio {

enum class SampleFormat { I8, I16, I24, I32, U8, U16, F32, F64 };

// Short name of a format: "i16", "u16", "f32", ...
std::string_view sample_format_name(SampleFormat format);

// What callers tell apart in a failure of the facility (the error's text is the facility's
// description).
enum class DeviceErrorKind {
  Backend = 0,         // anything else the backend reports
  ConfigNotSupported,  // the device refuses this rate, channel count or format
  DeviceNotAvailable,  // the device is gone or cannot be used
};
inline Error device_error(DeviceErrorKind kind, std::string description) {
  return make_error(kind, std::move(description));
}

// A device's default configuration for one direction.
struct DeviceConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is opened with. buffer_frames 0 asks for the backend's default buffer size.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;
};

// One device buffer: `samples` interleaved values of `format` (frames × channels).
struct OutputBuffer {
  void* data = nullptr;
  std::size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
};
struct InputBuffer {
  const void* data = nullptr;
  std::size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
};

using OutputDataCallback = std::function<void(const OutputBuffer&)>;
using InputDataCallback = std::function<void(const InputBuffer&)>;
using StreamErrorCallback = std::function<void(const Error&)>;

// A built stream. Dropping it stops the stream; no callback runs after the destructor returns.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual Status play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // The device's description (its name); may fail.
  virtual Result<std::string> name() const = 0;
  virtual bool supports_output() const = 0;
  virtual bool supports_input() const = 0;
  virtual Result<DeviceConfig> default_output_config() const = 0;
  virtual Result<DeviceConfig> default_input_config() const = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_output_stream(
      const StreamConfig& config, SampleFormat format, OutputDataCallback data,
      StreamErrorCallback error) = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_input_stream(
      const StreamConfig& config, SampleFormat format, InputDataCallback data,
      StreamErrorCallback error) = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Every device of the system, in the backend's order.
  virtual Result<std::vector<std::shared_ptr<AudioDevice>>> devices() = 0;
  // The system's default output device; none when there is no such device.
  virtual std::shared_ptr<AudioDevice> default_output_device() = 0;
};

// The process-wide real backend (PortAudio), its enumerations bounded in time
// (BoundedAudioBackend).
std::shared_ptr<AudioBackend> default_audio_backend();

}  // namespace ovrex::audio
