#pragma once
// Status records of the engine as the web API shows them: a router route, a viewer, a launchpad
// and a launchpad's program output. Each is written as one compact JSON object with every member
// present, in the order the fields are declared here. Optional strings are null when absent; a
// 32-bit float is written in its shortest form that reads back as the same value, a whole number
// keeping ".0" (25.0); a float that is not finite is written null.
//
// The builders below read the engine on the main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/result.h"
#include "core/launchpad_output_entry.h"
#include "core/viewer.h"
#include "ndi/router.h"

namespace ovrex::core {

class MultiviewerApp;

struct RouteSnapshot {
  std::uint64_t index = 0;            // position in the router's list
  std::string name;                   // the published output name
  std::optional<std::string> target;  // the source the route forwards now
  std::int32_t connections = 0;       // receivers connected, as the runtime reports it at once

  void write_json(json::Writer& out) const;
  void append_json(std::string& out) const;
};

struct ViewerSnapshot {
  std::uint64_t index = 0;
  std::optional<std::string> source;      // the viewer's saved source name
  bool connected = false;                 // it holds a receiver's newest-frame slot
  std::optional<std::string> resolution;  // "1920x1080" from the frame information
  std::optional<float> fps;               // from the frame information (0 for a zero denominator)
  std::string tally;                      // "none", "program" or "preview"
  std::string bandwidth_mode;             // "full", "proxy" or "global"
  float estimated_fps = 0.0f;             // the measured frame rate
  std::uint32_t frame_count = 0;          // frames taken by the viewer

  void write_json(json::Writer& out) const;
  void append_json(std::string& out) const;
};

struct LaunchpadSnapshot {
  std::string name;
  std::string layout;
  bool active = false;
  bool output_ndi = false;
  bool output_decklink = false;
  bool disabled = false;

  void write_json(json::Writer& out) const;
  void append_json(std::string& out) const;
};

struct OutputBridgeSnapshot {
  std::string name;    // the entry's launchpad
  std::string layout;  // the layout it composes
  bool enabled = false;
  // Why the enabled output is not running (its bridge's start error): the same text the window's
  // badge and the log show; written last, null while nothing failed.
  std::optional<std::string> start_error = std::nullopt;

  void write_json(json::Writer& out) const;
  void append_json(std::string& out) const;
};

// A JSON array of records, in list order.
template <class Record>
void write_json_array(json::Writer& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const Record& record : records) record.write_json(out);
  out.end_array();
}
template <class Record>
void append_json_array(std::string& out, const std::vector<Record>& records) {
  json::Writer writer;
  write_json_array(writer, records);
  out += writer.text();
}

// One record per route, in router order.
std::vector<RouteSnapshot> route_snapshots(const ndi::NdiRouter& router);
// Viewer `index`; its source is entry `index` of `quadrant_sources` when that holds a name. The
// tally is read under its slot's lock ("none" without a tally or when the lock is poisoned). A
// viewer without a connection has tally "none", no resolution or fps, and 0 measured and taken
// frames. A viewer whose source counts as offline (`offline`) keeps its connection, which
// waits for the source, and its count of taken frames, and has tally "none", no resolution or fps
// and 0 measured frames.
ViewerSnapshot viewer_snapshot(std::size_t index, const MultiviewerViewer& viewer,
                               const std::vector<std::optional<std::string>>& quadrant_sources, bool offline);
// Viewer `index` (below the number of viewers) of the engine now, offline as viewer_offline says.
ViewerSnapshot viewer_snapshot(const MultiviewerApp& app, std::size_t index);
// One record per viewer of the engine, by index.
std::vector<ViewerSnapshot> viewer_snapshots(const MultiviewerApp& app);
// One record per stored launchpad in the user's order, read from the database now, with the
// launchpad's own switches (the global output switches play no part). Error: the launchpads
// cannot be read.
Result<std::vector<LaunchpadSnapshot>> launchpad_snapshots(MultiviewerApp& app);
// One record per output entry, in list order.
std::vector<OutputBridgeSnapshot> output_bridge_snapshots(const std::vector<LaunchpadOutputBridge>& entries);

}  // namespace ovrex::core
