#pragma once
// Viewer settings values and their JSON forms: how much a tile shows of its source, how
// overlays sit on the video, and the NDI receive bandwidth.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace ovrex::config {

// How much a viewer tile shows of its source.
enum class ViewerInfoMode { Off, NameOnly, FullDetails };
inline constexpr std::array<std::string_view, 3> kViewerInfoModeNames{"Off", "NameOnly", "FullDetails"};

// Overlays drawn on top of the full-cell video, or the video inset inside meters and title bar.
enum class ViewerDisplayMode { Overlay, Framed };
inline constexpr std::array<std::string_view, 2> kViewerDisplayModeNames{"Overlay", "Framed"};

// Receive bandwidth of NDI sources: full resolution, or the proxy stream.
enum class NdiBandwidth { Highest, Lowest };
inline constexpr std::array<std::string_view, 2> kNdiBandwidthNames{"Highest", "Lowest"};

std::string_view variant_name(ViewerInfoMode v);
std::string_view variant_name(ViewerDisplayMode v);
std::string_view variant_name(NdiBandwidth v);

Result<ViewerInfoMode> read_viewer_info_mode(const json::Value& value);
Result<ViewerDisplayMode> read_viewer_display_mode(const json::Value& value);
Result<NdiBandwidth> read_ndi_bandwidth(const json::Value& value);
// null reads as no bandwidth.
Result<std::optional<NdiBandwidth>> read_optional_ndi_bandwidth(const json::Value& value);

void write_json(json::Writer& w, ViewerDisplayMode v);
void write_json(json::Writer& w, const std::optional<NdiBandwidth>& v);
// "Overlay" / "Framed" with the quotation marks.
std::string to_json(ViewerDisplayMode v);
// "null" when there is none, else "Highest" / "Lowest" with the quotation marks.
std::string to_json(const std::optional<NdiBandwidth>& v);

}  // namespace ovrex::config
