/*
 * Builds the texts a viewer tile shows. tile_label_text chooses between a stored caption, which it
 * resolves through the caption module, and the info mode's label: the viewer number, then the
 * source name, then details_text. details_text adds the measured rate and, when frame information
 * is present, the native rate from native_rate_text and the transport from transport_text.
 * transport_text finds the discovered source by URL, guesses its transport kind and asks the
 * bit-rate module for an expected rate.
 */
#include "window/tile_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ndi/bitrate.h"
#include "output/caption.h"

namespace ovrex::window {
namespace {

// Formats with printf's rounding to `decimals` places, so 23.976 at 2 gives "23.98" and 24.6 at 0
// gives "25".
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Packs the four characters with the first in the lowest byte, the usual FourCC order, and
// compares against the two codes listed.
bool has_alpha(std::uint32_t fourcc) {
  const auto code = [](const char (&t)[5]) {
    return static_cast<std::uint32_t>(t[0]) | static_cast<std::uint32_t>(t[1]) << 8 |
           static_cast<std::uint32_t>(t[2]) << 16 | static_cast<std::uint32_t>(t[3]) << 24;
  };
  return fourcc == code("UYVA") || fourcc == code("PA16");
}

}  // namespace

std::string native_rate_text(std::int32_t numerator, std::int32_t denominator) {
  if (denominator == 0) return {};
  const float rate = static_cast<float>(numerator) / static_cast<float>(denominator);
  // A negative rate, for example from a negative numerator, gives no text, just as a zero
  // denominator does.
  if (!(rate > 0)) return {};
  // Within 0.001 of a whole number the decimals are dropped: 25/1 gives " | 25fps", and 30000/1001
  // (29.97) gives " | 29.97fps".
  if (std::fabs(rate - std::trunc(rate)) < 0.001f) return " | " + fixed(rate, 0) + "fps";
  return " | " + fixed(rate, 2) + "fps";
}

std::string_view transport_label(int transport_kind) {
  // Only kinds 2, 3 and 4 get an HX suffix; every other value falls back to the plain label.
  if (transport_kind == 2) return "NDI® HX2";
  if (transport_kind == 3 || transport_kind == 4) return "NDI® HX3";
  return "NDI®";
}

std::string transport_text(std::string_view url, const std::vector<ndi::NdiSource>& discovered,
                           const ndi::VideoFrameMeta& frame) {
  const ndi::NdiSource* source = nullptr;
  for (const ndi::NdiSource& s : discovered) {
    if (s.url == url) {
      source = &s;
      break;
    }
  }
  // A source missing from discovery gives no transport text at all, not even the label.
  if (source == nullptr) return {};
  const ndi::TransportKind kind = ndi::bitrate::guess_transport_kind(source->name, source->url, has_alpha(frame.fourcc));
  const std::string label(transport_label(static_cast<int>(kind)));
  float rate = 0;
  // A zero denominator leaves the rate at 0, and it is still passed on to the bit-rate estimate.
  if (frame.frame_rate_d != 0) rate = static_cast<float>(frame.frame_rate_n) / static_cast<float>(frame.frame_rate_d);
  const std::optional<float> mbps =
      ndi::bitrate::expected_bitrate_mbps(kind, frame.xres, frame.yres, rate, frame.frame_format_type == 0);
  // Without an estimate the label is shown alone.
  if (!mbps) return " | " + label;
  return " | " + label + " | " + fixed(*mbps, 0) + " Mbps";
}

std::string details_text(float measured_fps, const std::optional<ndi::VideoFrameMeta>& frame, std::string_view url,
                         const std::vector<ndi::NdiSource>& discovered) {
  std::string text = " | " + fixed(measured_fps, 0) + "fps";
  if (!frame) return text;
  return text + native_rate_text(frame->frame_rate_n, frame->frame_rate_d) + transport_text(url, discovered, *frame);
}

std::optional<std::string> tile_label_text(const TileLabelInput& in) {
  // A caption wins over every info mode, Off included, but only while the slot entry still exists.
  if (in.slot != nullptr && in.caption_template) {
    std::optional<output::Resolution> resolution;
    if (in.frame) {
      // Negative frame sizes are clamped to 0 before the unsigned conversion.
      resolution = output::Resolution{static_cast<std::uint32_t>(std::max(in.frame->xres, 0)),
                                      static_cast<std::uint32_t>(std::max(in.frame->yres, 0))};
    }
    return output::resolve_caption(*in.caption_template, in.viewer, in.slot->name, in.tally, resolution,
                                   in.measured_fps);
  }
  if (in.info_mode == config::ViewerInfoMode::Off) return std::nullopt;
  // Viewers are shown counting from 1: viewer 0 reads "1 | …".
  const std::string n = std::to_string(in.viewer + 1);
  if (!in.slot_index) return n + " | No Source";
  if (in.slot == nullptr) return n + " | Unknown Source";
  if (in.info_mode == config::ViewerInfoMode::NameOnly) return n + " | " + in.slot->name;
  // The static empty list gives details_text a valid reference when no discovery list was passed.
  static const std::vector<ndi::NdiSource> kNone;
  return n + " | " + in.slot->name +
         details_text(in.measured_fps, in.frame, in.slot->url, in.discovered ? *in.discovered : kNone);
}

}  // namespace ovrex::window
