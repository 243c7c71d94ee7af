#pragma once
// Program-output settings values and their JSON forms: the output kind, the DeckLink level
// mapping and SDI link, and the output targets record.
//
// Reading a JSON text: json::decode(text, read_output_targets) (and likewise for the others).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace ovrex::config {

// Level mapping of the DeckLink output.
enum class VideoLevels { Full, Video, Extended };
inline constexpr std::array<std::string_view, 3> kVideoLevelsNames{"Full", "Video", "Extended"};

// SDI link configuration of the DeckLink output.
enum class SdiLinkConfig { Single, Dual, Quad };
inline constexpr std::array<std::string_view, 3> kSdiLinkConfigNames{"Single", "Dual", "Quad"};

// Kind of a program output: an NDI sender, or the DeckLink device with that index.
struct OutputType {
  enum class Kind { Ndi, DeckLink };
  Kind kind = Kind::Ndi;
  std::uint64_t device_index = 0;  // DeckLink only

  static OutputType ndi() { return OutputType{}; }
  static OutputType decklink(std::uint64_t index) { return OutputType{Kind::DeckLink, index}; }
  bool operator==(const OutputType&) const = default;
};
inline constexpr std::array<std::string_view, 2> kOutputTypeNames{"Ndi", "DeckLink"};

// The destinations of the program output. A default-made record is the configuration's
// default: NDI on, DeckLink off, device 0, levels Full, link Single, mode 0.
struct OutputTargets {
  bool ndi = true;
  bool decklink = false;
  std::uint64_t decklink_device_index = 0;
  VideoLevels decklink_levels = VideoLevels::Full;
  SdiLinkConfig decklink_link = SdiLinkConfig::Single;
  std::uint32_t decklink_mode_id = 0;  // DeckLink display mode identifier
  bool operator==(const OutputTargets&) const = default;
};

std::string_view variant_name(VideoLevels v);
std::string_view variant_name(SdiLinkConfig v);

Result<VideoLevels> read_video_levels(const json::Value& value);
Result<SdiLinkConfig> read_sdi_link_config(const json::Value& value);
// "Ndi" (or {"Ndi":null}), or {"DeckLink":{"device_index":N}} (or {"DeckLink":[N]}); the bare
// string "DeckLink" lacks its index and is refused.
Result<OutputType> read_output_type(const json::Value& value);
// "ndi", "decklink" and "decklink_device_index" are required; the rest default.
Result<OutputTargets> read_output_targets(const json::Value& value);

void write_json(json::Writer& w, const OutputType& v);
void write_json(json::Writer& w, const OutputTargets& v);
// Compact JSON text: "Ndi", {"DeckLink":{"device_index":2}},
// {"ndi":true,"decklink":false,"decklink_device_index":0,"decklink_levels":"Full",
//  "decklink_link":"Single","decklink_mode_id":0}.
std::string to_json(const OutputType& v);
std::string to_json(const OutputTargets& v);

}  // namespace ovrex::config
