#pragma once
// A launchpad: a saved multiviewer page, made of a layout and the source of each of its viewers.

#include <optional>
#include <string>
#include <string_view>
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

// Why `name` may not be stored as a launchpad's name, or none. A launchpad's name becomes its
// program output's NDI sender name, which the runtime takes as a C string, so a NUL or another
// control character in it is refused: "Launchpad name contains null byte" or "Launchpad name
// contains a control character". Every way a name comes in from outside (the API's rename, a
// launchpad file's import) applies it before anything is stored.
std::optional<std::string> launchpad_name_fault(std::string_view name);

}  // namespace ovrex::config
