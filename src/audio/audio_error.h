#pragma once
// The audio engine's errors, each with a fixed display text.

#include <optional>
#include <string>
#include <utility>

#include "audio/device.h"

namespace ovrex::audio {

struct AudioError {
  enum class Kind {
    NoDefaultOutputDevice,
    InputDeviceNotFound,
    OutputConfig,            // detail: the facility's description
    InputConfig,             // detail: the facility's description
    BuildStream,             // detail: the facility's description
    PlayStream,              // detail: the facility's description
    UnsupportedSampleFormat, // detail: the format's short name
  };
  Kind kind;
  std::string detail;

  static AudioError no_default_output_device() { return {Kind::NoDefaultOutputDevice, {}}; }
  static AudioError input_device_not_found() { return {Kind::InputDeviceNotFound, {}}; }
  static AudioError output_config(const DeviceError& e) { return {Kind::OutputConfig, e.description}; }
  static AudioError input_config(const DeviceError& e) { return {Kind::InputConfig, e.description}; }
  static AudioError build_stream(const DeviceError& e) { return {Kind::BuildStream, e.description}; }
  static AudioError play_stream(const DeviceError& e) { return {Kind::PlayStream, e.description}; }
  static AudioError unsupported_sample_format(SampleFormat f) {
    return {Kind::UnsupportedSampleFormat, std::string(sample_format_name(f))};
  }

  // The display text.
  std::string message() const;

  bool operator==(const AudioError&) const = default;
};

// Success, or an AudioError.
class [[nodiscard]] AudioStatus {
 public:
  AudioStatus() = default;
  AudioStatus(AudioError error) : error_(std::move(error)) {}
  static AudioStatus success() { return {}; }
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const AudioError& error() const { return *error_; }

 private:
  std::optional<AudioError> error_;
};

}  // namespace ovrex::audio
