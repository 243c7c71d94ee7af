#pragma once
// A scripted audio device facility for tests: devices with chosen names, directions, default
// configurations and formats (u16 included), refused sample rates, build and start failures,
// enumeration failure, closes and enumerations that hang, and streams whose callbacks the test
// runs by hand.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/device.h"

namespace ovrex::audio {

struct FakeDeviceSpec {
  std::string name;
  bool name_readable = true;             // false: the device's description cannot be read
  std::optional<DeviceConfig> output;    // default output configuration; none: no output
  std::optional<DeviceConfig> input;     // default input configuration; none: no input
  bool output_config_fails = false;      // supports output, but its configuration cannot be read
  bool input_config_fails = false;
  std::vector<std::uint32_t> refused_rates;  // builds at these rates fail as "not supported"
  std::optional<Error> build_error;    // every build fails with this
  std::optional<Error> play_error;     // starting a built stream fails with this
};

// One stream built by the fake. The test runs its callbacks; nothing runs on its own.
class FakeStream {
 public:
  std::string device_name;
  bool is_output = true;
  StreamConfig config;
  SampleFormat format = SampleFormat::F32;

  bool playing() const;
  bool dropped() const;  // the owner dropped the stream handle

  // Runs the output callback for `frames` frames and returns what it wrote; empty when the
  // stream is not playing (or was dropped) or has another format.
  std::vector<float> render_f32(std::size_t frames);
  std::vector<std::int16_t> render_i16(std::size_t frames);
  std::vector<std::uint16_t> render_u16(std::size_t frames);
  // Runs the input callback with one buffer; false when the stream is not playing.
  bool capture_f32(std::span<const float> samples);
  bool capture_i16(std::span<const std::int16_t> samples);
  bool capture_u16(std::span<const std::uint16_t> samples);
  // Runs the error callback, as when the device reports a stream failure.
  void raise_error(const std::string& description);

 private:
  friend class FakeDevice;
  friend class FakeStreamHandle;
  template <class S>
  std::vector<S> render(std::size_t frames, SampleFormat expected);
  template <class S>
  bool capture(std::span<const S> samples, SampleFormat expected);

  mutable std::mutex mutex_;  // held while a callback runs and while the handle is dropped
  OutputDataCallback output_;
  InputDataCallback input_;
  StreamErrorCallback error_;
  bool playing_ = false;
  bool dropped_ = false;
};

class FakeAudioBackend final : public AudioBackend, public std::enable_shared_from_this<FakeAudioBackend> {
 public:
  void add_device(FakeDeviceSpec spec);
  void remove_device(const std::string& name);
  // The device answered as the system's default output; none: no default output device.
  void set_default_output(std::optional<std::string> name);
  // While set, enumeration fails with this error.
  void set_enumeration_error(std::optional<Error> error);

  // While held, every stream build waits until release_builds (to observe a start in flight).
  void hold_builds();
  void release_builds();
  // While held, dropping a stream handle waits until release_closes (a device whose close hangs).
  void hold_closes();
  void release_closes();
  // While held, enumeration and the default-device query wait until release_enumeration (a sound
  // system that never answers).
  void hold_enumeration();
  void release_enumeration();
  // Stream handles whose drop has begun (waiting at a held close or done).
  std::size_t closes_started() const;

  // Every stream built so far, oldest first.
  std::vector<std::shared_ptr<FakeStream>> streams() const;
  std::shared_ptr<FakeStream> last_stream() const;
  // Streams built and not yet dropped.
  std::size_t live_streams() const;
  // Number of build calls (successful or not).
  std::size_t build_attempts() const;

  Result<std::vector<std::shared_ptr<AudioDevice>>> devices() override;
  std::shared_ptr<AudioDevice> default_output_device() override;

 private:
  friend class FakeStreamHandle;
  friend class FakeDevice;
  void wait_for_gate();
  void wait_for_close_gate();
  void wait_for_enumeration_gate();
  void record(std::shared_ptr<FakeStream> stream);
  void count_attempt();

  mutable std::mutex mutex_;
  std::condition_variable gate_changed_;
  std::vector<FakeDeviceSpec> devices_;           // under mutex_
  std::optional<std::string> default_output_;     // under mutex_
  std::optional<Error> enumeration_error_;  // under mutex_
  bool builds_held_ = false;                      // under mutex_
  bool closes_held_ = false;                      // under mutex_
  bool enumeration_held_ = false;                 // under mutex_
  std::size_t closes_started_ = 0;                // under mutex_
  std::vector<std::shared_ptr<FakeStream>> streams_;  // under mutex_
  std::size_t build_attempts_ = 0;                // under mutex_
};

}  // namespace ovrex::audio
