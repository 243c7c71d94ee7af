#pragma once
// A discovered NDI source.

#include <string>

namespace ovrex::ndi {

struct NdiSource {
  std::string name;  // "Unknown" when the runtime gave none
  std::string url;   // an address with a port; empty when the runtime gave none
  bool operator==(const NdiSource&) const = default;
};

}  // namespace ovrex::ndi
