#include "audio/device.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "audio/bounded_backend.h"
#include "audio/fake_audio_backend.h"
#include "audio/portaudio_backend.h"

namespace ovrex::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

namespace {

// The facility the environment names for the end-to-end tests ("OVREX_TEST_AUDIO_BACKEND"): a
// scripted one with a default stereo output "Test Output", whose stream closes ("stuck-close")
// or enumerations ("stuck-enumeration") never finish, or with no device at all ("none").
// Unset or any other value: PortAudio.
std::shared_ptr<AudioBackend> facility_from_environment() {
  const char* choice = std::getenv("OVREX_TEST_AUDIO_BACKEND");
  const std::string_view name = choice != nullptr ? choice : "";
  if (name != "stuck-close" && name != "stuck-enumeration" && name != "none") {
    return std::make_shared<PortAudioBackend>();
  }
  auto fake = std::make_shared<FakeAudioBackend>();
  if (name == "none") return fake;
  FakeDeviceSpec output;
  output.name = "Test Output";
  output.output = DeviceConfig{2, 48000, SampleFormat::F32};
  fake->add_device(std::move(output));
  fake->set_default_output("Test Output");
  if (name == "stuck-close") fake->hold_closes();
  if (name == "stuck-enumeration") fake->hold_enumeration();
  return fake;
}

}  // namespace

std::shared_ptr<AudioBackend> default_audio_backend() {
  static const std::shared_ptr<AudioBackend> backend =
      std::make_shared<BoundedAudioBackend>(facility_from_environment());
  return backend;
}

}  // namespace ovrex::audio
