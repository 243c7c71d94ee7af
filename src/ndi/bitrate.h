#pragma once
// How an NDI source is probably encoded, guessed from its name and URL, and the bit rate such a
// stream is expected to need. Pure functions: no NDI calls, no state.

#include <optional>
#include <string_view>

namespace ovrex::ndi {

enum class TransportKind {
  HighBandwidth = 0,
  HighBandwidthAlpha = 1,
  Hx2 = 2,
  Hx3H264 = 3,
  Hx3H265 = 4,
};

// The label the statistics window shows, for example "NDI® High Bandwidth (SpeedHQ2)".
std::string_view transport_kind_label(TransportKind kind);

namespace bitrate {

// Looks for HX markers in "name url" (ASCII letters compared without case); without one the
// stream is full bandwidth, with alpha when `has_alpha`.
TransportKind guess_transport_kind(std::string_view name, std::string_view url, bool has_alpha);

// Megabits per second expected for that kind at 360p, 720p, 1080p or 2160p (either orientation);
// none for other sizes and for 720p HX3.
std::optional<float> expected_bitrate_mbps(TransportKind kind, int xres, int yres, float fps, bool interlaced);

}  // namespace bitrate
}  // namespace ovrex::ndi
