#include "audio/audio_error.h"

namespace ovrex::audio {

std::string AudioError::message() const {
  switch (kind) {
    case Kind::NoDefaultOutputDevice: return "No default audio output device available";
    case Kind::InputDeviceNotFound: return "Requested audio input device not found";
    case Kind::OutputConfig: return "Failed to query audio output config: " + detail;
    case Kind::InputConfig: return "Failed to query audio input config: " + detail;
    case Kind::BuildStream: return "Failed to build audio stream: " + detail;
    case Kind::PlayStream: return "Failed to start audio stream: " + detail;
    case Kind::UnsupportedSampleFormat: return "Unsupported audio sample format: " + detail;
  }
  return detail;
}

}  // namespace ovrex::audio
