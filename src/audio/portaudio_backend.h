#pragma once
// The audio device facility on PortAudio (ALSA, OSS and JACK on Linux).
//
// PortAudio's own calls are not thread-safe, so every call into it (initialisation, opening,
// starting and closing streams) is serialised under one process-wide lock; the stream callbacks
// never take that lock. A device handle keeps PortAudio initialised, so device indexes stay
// valid for as long as a device or stream lives.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/device.h"

namespace ovrex::audio {

class PortAudioBackend final : public AudioBackend {
 public:
  Result<std::vector<std::shared_ptr<AudioDevice>>> devices() override;
  std::shared_ptr<AudioDevice> default_output_device() override;

  // The name of the first device of PortAudio's JACK host API; none when no JACK server was
  // reachable when PortAudio started.
  static std::optional<std::string> jack_device_name();
};

}  // namespace ovrex::audio
