#pragma once
// The output audio choice of each launchpad and its JSON forms.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace ovrex::config {

// An external audio input device used as a launchpad's output audio. The reader checks no
// ranges beyond the numeric types: an empty name or a channel count of 0 is kept as given.
struct ExternalAudioSource {
  std::string device_name;
  std::uint64_t channel_offset = 0;  // first channel taken
  std::uint64_t channel_count = 0;   // number of channels taken
  // Delays this source to make up for it arriving before the composited NDI video.
  std::uint32_t delay_ms = 0;
  bool operator==(const ExternalAudioSource&) const = default;
};

// The output audio choice of one launchpad.
struct LaunchpadAudioSource {
  bool embedded = false;  // the output audio follows the routed NDI source
  std::optional<ExternalAudioSource> external;
  bool operator==(const LaunchpadAudioSource&) const = default;
};

// Launchpad name -> its output audio choice.
using LaunchpadAudioSources = std::map<std::string, LaunchpadAudioSource>;

Result<ExternalAudioSource> read_external_audio_source(const json::Value& value);
// "embedded" is required; "external" may be left out of an object (no external source) but
// the array form needs both members.
Result<LaunchpadAudioSource> read_launchpad_audio_source(const json::Value& value);
// An object mapping launchpad names to records; a name given twice takes the later record.
Result<LaunchpadAudioSources> read_launchpad_audio_sources(const json::Value& value);

void write_json(json::Writer& w, const ExternalAudioSource& v);
void write_json(json::Writer& w, const LaunchpadAudioSource& v);
void write_json(json::Writer& w, const LaunchpadAudioSources& v);
// {"embedded":true,"external":null} or with "external" as
// {"device_name":"..","channel_offset":0,"channel_count":2,"delay_ms":0}; the map as an object
// ("{}" when empty).
std::string to_json(const LaunchpadAudioSource& v);
std::string to_json(const LaunchpadAudioSources& v);

}  // namespace ovrex::config
