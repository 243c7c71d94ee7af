#pragma once
// A receiver kept for the program outputs: a launchpad whose picture is needed names this source,
// whether or not one of the layout's viewers shows it. The receiver is reached through a viewer
// record that is never drawn as a tile.
//
// Threading: main thread only, like the layout's viewers.

#include <string>

#include "core/viewer.h"

namespace ovrex::core {

struct OutputSource {
  std::string name;  // the source name; unique among the engine's output sources
  std::string key;   // the media key under which the receiver is attached
  MultiviewerViewer viewer;
};

}  // namespace ovrex::core
