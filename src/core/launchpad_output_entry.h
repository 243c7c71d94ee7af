#pragma once
// The engine's entry for one launchpad's program output: which launchpad, its layout and the
// source of each of its viewers, kept up to date whenever the active launchpad's sources are
// saved. The offline bookkeeping reads these sources.
//
// The output itself (the bridge with its encoders and audio mixer, the preview buffer, the
// audio taps and the preview time) joins this entry together with the program-output library;
// until then an entry only records what the output will show. Two places read the bridge once it
// is here: MultiviewerApp::stop_enabled_output_bridges (the shutdown's output step) and
// output_bridge_snapshots (the `enabled` member of an entry's status record).

#include <optional>
#include <string>
#include <vector>

namespace ovrex::core {

struct LaunchpadOutputBridge {
  std::string launchpad_name;
  std::string layout;
  std::vector<std::optional<std::string>> quadrant_sources;
};

}  // namespace ovrex::core
