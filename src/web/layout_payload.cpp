/*
 * Checks a box list that arrived over the network and returns the first rule it breaks as an
 * error. check_boxes_from_network refuses a list that is too long, then walks the boxes in order.
 * For each box it passes the six edge values through check_fraction, then checks the viewer
 * number, the logo name and the time zone. The first failure ends the walk, so later boxes are
 * never examined.
 */
#include "web/layout_payload.h"

#include <cmath>
#include <string>

#include "config/box_clock.h"

namespace ovrex::web {

namespace {

// The bounds with room for the rounding of 32-bit fractions (-0.001f lies just below -0.001).
constexpr double kEdgeLow = -0.001 - 1e-6;
constexpr double kEdgeHigh = 1.001 + 1e-6;

// std::to_string prints six decimals, so 1.5 reads "1.500000" in the message.
std::string number_text(double value) { return std::to_string(value); }

Status check_fraction(std::size_t index, const char* what, double value) {
  // NaN fails both range comparisons, so without this test it would pass the bounds check.
  if (!std::isfinite(value)) {
    return make_error("box " + std::to_string(index) + ": " + what + " is not a finite number");
  }
  if (value < kEdgeLow || value > kEdgeHigh) {
    return make_error("box " + std::to_string(index) + ": " + what + " " + number_text(value) +
                      " is outside -0.001..1.001");
  }
  return {};
}

bool is_bare_file_name(const std::string& name) {
  // The 255 limit counts bytes, not characters.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

Status check_boxes_from_network(const std::vector<config::ViewerBox>& boxes) {
  if (boxes.size() > kMaxNetworkBoxes) {
    return make_error(std::to_string(boxes.size()) + " boxes; at most " + std::to_string(kMaxNetworkBoxes) +
                      " are allowed");
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const config::ViewerBox& b = boxes[i];
    const double x = b.x, y = b.y, w = b.width, h = b.height;
    // The sums catch boxes whose parts are in range but whose far edge is not: x 0.6 with width
    // 0.5 gives 1.1, refused as "x + width".
    for (const auto& [what, value] : {std::pair<const char*, double>{"x", x},
                                      {"y", y},
                                      {"width", w},
                                      {"height", h},
                                      {"x + width", x + w},
                                      {"y + height", y + h}}) {
      if (Status s = check_fraction(i, what, value); !s) return s;
    }
    // Only NDI source boxes have their viewer_number checked; other box types pass with any value.
    if (b.viewer_type == config::ViewerType::NdiSource &&
        (b.viewer_number < 1 || b.viewer_number > kMaxViewerNumber)) {
      return make_error("box " + std::to_string(i) + ": viewer_number " + std::to_string(b.viewer_number) +
                        " is outside 1..32");
    }
    if (b.logo_path && !is_bare_file_name(*b.logo_path)) {
      return make_error("box " + std::to_string(i) + ": logo_path must be the name of a file in the logos folder");
    }
    // An empty time-zone string is accepted without a lookup.
    if (b.timezone && !b.timezone->empty() && config::find_time_zone(*b.timezone) == nullptr) {
      return make_error("box " + std::to_string(i) + ": unknown time zone");
    }
  }
  return {};
}

}  // namespace ovrex::web
