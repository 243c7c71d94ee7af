#pragma once
// The audio engine's errors: a Result's error whose code is an AudioError and whose text is the
// fixed display text of that error.

#include <string_view>

#include "common/result.h"

namespace ovrex::audio {

enum class AudioError {
  NoDefaultOutputDevice = 1,  // "No default audio output device available"
  InputDeviceNotFound,        // "Requested audio input device not found"
  OutputConfig,               // "Failed to query audio output config: " + the facility's description
  InputConfig,                // "Failed to query audio input config: " + the facility's description
  BuildStream,                // "Failed to build audio stream: " + the facility's description
  PlayStream,                 // "Failed to start audio stream: " + the facility's description
  UnsupportedSampleFormat,    // "Unsupported audio sample format: " + the format's short name
};

// The error of that kind with its display text; `detail` is the facility's description of its
// failure or the format's short name, where the text has one.
Error audio_error(AudioError kind, std::string_view detail = {});
// The same, with the facility's failure as the detail.
inline Error audio_error(AudioError kind, const Error& cause) { return audio_error(kind, cause.message); }

}  // namespace ovrex::audio
