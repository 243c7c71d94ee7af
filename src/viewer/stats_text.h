#pragma once
// The texts of the viewer's statistics: the connection's status line and what the picture area
// says without a picture, names of pixel formats and scan types, the latency summary, and the
// lines of the "Video Stats" list and of the four boxes of the bottom bar, built from the viewer's
// numbers so they can be drawn (and checked) line by line. Pure.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ndi/processed_frame.h"

namespace ovrex::viewer {

// One line of a statistics display.
struct StatLine {
  enum class Kind : std::uint8_t { Label, Heading, Strong, Separator };
  Kind kind = Kind::Label;
  std::string text;
  std::optional<std::uint32_t> color;  // packed toolkit colour (IM_COL32), none: the theme's
  bool operator==(const StatLine&) const = default;
};

// The status line: a new connection waiting for its first picture; a connection whose source
// went away (the receiver keeps trying to get it back); pictures arriving.
std::string connected_status_text(const std::string& source_name);
std::string lost_status_text(const std::string& source_name);
std::string active_status_text(std::uint32_t frame_count, float fps, float mbps);

// The two lines the picture area shows without a picture: while the connection's source is lost
// (`lost_source` names it), that the viewer waits for that source to return and how to watch
// another; else how to pick a source.
std::array<std::string, 2> no_picture_lines(const std::optional<std::string>& lost_source);

std::string pixel_format_name(std::uint32_t fourcc);
std::string scan_type_name(std::int32_t frame_format_type);

inline constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | 0xFF000000u;
}
inline constexpr std::uint32_t kLatencyGreen = rgb(0, 200, 0);
inline constexpr std::uint32_t kLatencyAmber = rgb(255, 200, 0);
inline constexpr std::uint32_t kLatencyRed = rgb(255, 50, 50);
inline constexpr std::uint32_t kDropOrange = rgb(255, 150, 0);

struct LatencySummary {
  float current = 0, average = 0, minimum = 0;
  std::uint32_t color = kLatencyGreen;
};
LatencySummary summarize_latency(float current, const std::deque<float>& history);

// What the statistics show, gathered by the viewer each frame.
struct StatsInput {
  std::uint32_t frame_count = 0;
  float fps = 0;
  float mbps = 0;
  std::optional<ndi::VideoFrameMeta> info;
  const std::deque<float>* latency_history = nullptr;
  float latency_peak_ms = 0;
  std::optional<ndi::ReceiverPerformance> performance;  // none: absent or busy
  bool performance_present = false;
  int transport_kind = 0;
  bool proxy_mode = true;
};

// The transport kind of a connection: by the selected source's name and URL when there is one,
// else full bandwidth (with alpha when the picture's format carries alpha).
int transport_kind_for(const std::optional<ndi::VideoFrameMeta>& info, const std::string* name, const std::string* url);

std::vector<StatLine> video_stats_lines(const StatsInput& in);
std::vector<StatLine> video_box_lines(const StatsInput& in);
std::vector<StatLine> transport_box_lines(const StatsInput& in);
std::vector<StatLine> performance_box_lines(const StatsInput& in);
std::vector<StatLine> latency_box_lines(const StatsInput& in);

}  // namespace ovrex::viewer
