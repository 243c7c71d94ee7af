/*
 * Guesses an NDI stream's transport kind by searching lower-cased name and URL text for markers.
 * It then looks up an expected bit rate in a fixed table indexed by kind, resolution class and
 * frame-rate class. The enum's numeric value is used directly as the table's first index, so the
 * row order must follow TransportKind. Cells marked NaN, and sizes with no class, give an empty
 * result.
 */
#include "ndi/bitrate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace ovrex::ndi {

namespace {

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Megabits per second by kind and resolution class: progressive low, middle, high frame rate,
// then interlaced low, middle, high. NaN: no estimate.
constexpr float kNone = NAN;
using Row = std::array<float, 6>;
// The table is indexed as [kind 0..4][resolution class 0..3][column 0..5].
constexpr std::array<std::array<Row, 4>, 5> kTable = {{
    // HighBandwidth: 360p, 720p, 1080p, 2160p
    {{{18.75f, 65.83f, 65.83f, 18.75f, 65.83f, 65.83f},
      {96.94f, 96.94f, 105.83f, 96.94f, 96.94f, 105.83f},
      {125.59f, 125.59f, 132.14f, 102.5f, 102.5f, 112.5f},
      {223.8f, 223.8f, 249.99f, 158.33f, 158.33f, 171.42f}}},
    // HighBandwidthAlpha
    {{{23.43f, 82.29f, 82.29f, 23.43f, 82.29f, 82.29f},
      {121.18f, 121.18f, 132.29f, 121.18f, 121.18f, 132.29f},
      {156.99f, 156.99f, 165.17f, 128.12f, 128.12f, 140.62f},
      {279.76f, 279.76f, 312.49f, 197.91f, 197.91f, 214.28f}}},
    // Hx2
    {{{3.99f, 6.0f, 6.0f, 3.99f, 6.0f, 6.0f},
      {9.11f, 9.11f, 9.99f, 9.11f, 9.11f, 9.99f},
      {14.2f, 14.2f, 15.99f, 9.66f, 9.66f, 10.59f},
      {26.88f, 26.88f, 30.0f, 19.11f, 19.11f, 20.66f}}},
    // Hx3H264
    {{{3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f},
      {kNone, kNone, kNone, kNone, kNone, kNone},
      {52.0f, 52.0f, 62.0f, 26.0f, 26.0f, 31.0f},
      {92.0f, 92.0f, 110.0f, 92.0f, 92.0f, 110.0f}}},
    // Hx3H265
    {{{3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f},
      {kNone, kNone, kNone, kNone, kNone, kNone},
      {41.0f, 41.0f, 50.0f, 20.0f, 20.0f, 25.0f},
      {70.0f, 70.0f, 84.0f, 70.0f, 70.0f, 84.0f}}},
}};

std::optional<int> resolution_class(int xres, int yres) {
  // The comparison ignores orientation, so 720x1280 falls in class 1. Only these exact sizes
  // match: 1920x1088 gives none.
  int s = std::min(xres, yres);
  int l = std::max(xres, yres);
  if (s == 360 && l == 640) return 0;
  if (s == 720 && l == 1280) return 1;
  if (s == 1080 && l == 1920) return 2;
  if (s == 2160 && l == 3840) return 3;
  return std::nullopt;
}

int rate_class(float fps) {
  // NaN and rates below 45 fps fall in the low class, 45 up to under 55 in the middle class, and
  // 55 and above in the high class. For example, 50 gives 1 and 59.94 gives 2.
  if (std::isnan(fps) || fps < 45.0f) return 0;
  if (fps < 55.0f) return 1;
  return 2;
}

}  // namespace

std::string_view transport_kind_label(TransportKind kind) {
  switch (kind) {
    case TransportKind::HighBandwidth:
      return "NDI® High Bandwidth (SpeedHQ2)";
    case TransportKind::HighBandwidthAlpha:
      return "NDI® High Bandwidth (SpeedHQ7 + Alpha)";
    case TransportKind::Hx2:
      return "NDI®|HX2 (H.264)";
    case TransportKind::Hx3H264:
      return "NDI®|HX3 (H.264)";
    case TransportKind::Hx3H265:
      return "NDI®|HX3 (H.265)";
  }
  // This is reached only for a value outside the listed enumerators, which gets an empty label.
  return "";
}

namespace bitrate {

TransportKind guess_transport_kind(std::string_view name, std::string_view url, bool has_alpha) {
  std::string text;
  text.reserve(name.size() + 1 + url.size());
  text.append(name).append(" ").append(url);
  // Only ASCII letters are lowered; other bytes, such as those of UTF-8 text, stay as they are.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // HX3 is tested before HX2, so an "hx3" marker wins over any other. Any text containing "265" or
  // "hevc" then selects H.265.
  if (has(text, "hx3") || has(text, "hx-3") || has(text, "ndi-hx3")) {
    bool hevc = has(text, "265") || has(text, "hevc") || has(text, "h.265") || has(text, "h265");
    return hevc ? TransportKind::Hx3H265 : TransportKind::Hx3H264;
  }
  if (has(text, "hx2") || has(text, "hx-2") || has(text, "ndi-hx2") || has(text, "ndihx") || has(text, " ndi-hx")) {
    return TransportKind::Hx2;
  }
  // A bare "hx" counts as a marker as a space-separated word, or at the end of the combined text.
  // When the URL is empty the text ends in the added space, so the end of the name alone never
  // matches.
  if (has(text, " hx ") || text.ends_with("hx")) return TransportKind::Hx2;
  return has_alpha ? TransportKind::HighBandwidthAlpha : TransportKind::HighBandwidth;
}

std::optional<float> expected_bitrate_mbps(TransportKind kind, int xres, int yres, float fps, bool interlaced) {
  auto resolution = resolution_class(xres, yres);
  if (!resolution) return std::nullopt;
  const Row& row = kTable[static_cast<size_t>(kind)][static_cast<size_t>(*resolution)];
  // Interlaced video moves the column by 3. For example, Hx2 at 1920x1080, 59.94 fps progressive
  // gives class 2, column 2, 15.99; at 29.97 fps interlaced it gives column 3, 9.66.
  float value = row[static_cast<size_t>((interlaced ? 3 : 0) + rate_class(fps))];
  if (std::isnan(value)) return std::nullopt;
  return value;
}

}  // namespace bitrate
}  // namespace ovrex::ndi
