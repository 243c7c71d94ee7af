#pragma once
// A launchpad: a saved multiviewer page, made of a layout and the source of each of its viewers.

#include <optional>
#include <string>
#include <vector>

namespace ovrex::config {

struct MultiviewerLaunchpad {
  // The launchpad's identity, compared byte for byte.
  std::string name;
  // Name of the built-in or custom layout the page uses (not checked against the layouts).
  std::string layout;
  // Per viewer slot, in slot order: the NDI source shown there, or none.
  std::vector<std::optional<std::string>> quadrant_sources;

  bool operator==(const MultiviewerLaunchpad&) const = default;
};

}  // namespace ovrex::config
