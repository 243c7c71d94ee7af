/*
 * Builds the audio engine's errors: audio_error pairs an AudioError code with display text made
 * from a fixed phrase for each kind, followed by the caller's detail for the kinds whose phrase
 * ends in a colon.
 */
#include "audio/audio_error.h"

#include <string>

namespace ovrex::audio {
namespace {

std::string display_text(AudioError kind, std::string_view detail) {
  switch (kind) {
    case AudioError::NoDefaultOutputDevice: return "No default audio output device available";
    case AudioError::InputDeviceNotFound: return "Requested audio input device not found";
    case AudioError::OutputConfig: return "Failed to query audio output config: " + std::string(detail);
    case AudioError::InputConfig: return "Failed to query audio input config: " + std::string(detail);
    case AudioError::BuildStream: return "Failed to build audio stream: " + std::string(detail);
    case AudioError::PlayStream: return "Failed to start audio stream: " + std::string(detail);
    case AudioError::UnsupportedSampleFormat: return "Unsupported audio sample format: " + std::string(detail);
  }
  // A value outside the enumerators falls through the switch and gets the detail alone as its
  // text.
  return std::string(detail);
}

}  // namespace

Error audio_error(AudioError kind, std::string_view detail) { return make_error(kind, display_text(kind, detail)); }

}  // namespace ovrex::audio
