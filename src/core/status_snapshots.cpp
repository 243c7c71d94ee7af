/*
 * Builds the web API's status records from the engine's router, viewers, launchpads and output
 * bridges, and writes each record as JSON. The builders copy live state into plain snapshot
 * structs, and write_json then emits every field in a fixed order. append_json runs a fresh writer
 * per record and appends its text. The viewer builder uses the connection and offline flags to
 * decide which fields stay at their defaults, so a viewer whose source is gone does not report the
 * source's stale picture facts. The bridge builder only try-locks each bridge and falls back to
 * the copies last seen.
 */
#include "core/status_snapshots.h"

#include "core/multiviewer_app.h"
#include "core/source_offline.h"

namespace ovrex::core {

namespace {

void optional_string(json::Writer& out, const std::optional<std::string>& text) {
  // Writes only the value: the caller writes the key first, and an absent optional still produces
  // its key with null.
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

template <class Record>
void append_record(std::string& out, const Record& record) {
  // A fresh writer per record makes the appended text a complete object on its own, whatever out
  // already holds.
  json::Writer writer;
  record.write_json(writer);
  out += writer.text();
}

std::string tally_text(const MultiviewerViewer& viewer) {
  if (!viewer.tally) return "none";
  auto guard = viewer.tally->mutex().lock();
  // A poisoned lock reports "none", the same as a viewer without a tally.
  if (guard.poisoned()) return "none";
  switch (*guard) {
    case ndi::TallyState::Program:
      return "program";
    case ndi::TallyState::Preview:
      return "preview";
    case ndi::TallyState::None:
      // None falls through to the shared return, which also covers any value outside the three
      // named cases.
      break;
  }
  return "none";
}

std::string bandwidth_text(const std::optional<ndi::NdiBandwidth>& mode) {
  // No override means the engine-wide setting. Highest maps to "full", and any other bandwidth
  // maps to "proxy".
  if (!mode) return "global";
  return *mode == ndi::NdiBandwidth::Highest ? "full" : "proxy";
}

}  // namespace

void RouteSnapshot::write_json(json::Writer& out) const {
  out.begin_object();
  out.key("index").unsigned_int(index);
  out.key("name").string(name);
  out.key("target");
  optional_string(out, target);
  out.key("connections").signed_int(connections);
  out.end_object();
}

void ViewerSnapshot::write_json(json::Writer& out) const {
  out.begin_object();
  out.key("index").unsigned_int(index);
  out.key("source");
  optional_string(out, source);
  out.key("connected").boolean(connected);
  out.key("resolution");
  optional_string(out, resolution);
  out.key("fps");
  // fps follows the same null-or-value rule as optional_string, for a float.
  if (fps) {
    out.f32(*fps);
  } else {
    out.null();
  }
  out.key("tally").string(tally);
  out.key("bandwidth_mode").string(bandwidth_mode);
  out.key("estimated_fps").f32(estimated_fps);
  out.key("frame_count").unsigned_int(frame_count);
  out.end_object();
}

void LaunchpadSnapshot::write_json(json::Writer& out) const {
  out.begin_object();
  out.key("name").string(name);
  out.key("layout").string(layout);
  out.key("active").boolean(active);
  out.key("output_ndi").boolean(output_ndi);
  out.key("output_decklink").boolean(output_decklink);
  out.key("disabled").boolean(disabled);
  out.end_object();
}

void OutputBridgeSnapshot::write_json(json::Writer& out) const {
  out.begin_object();
  out.key("name").string(name);
  out.key("layout").string(layout);
  out.key("enabled").boolean(enabled);
  out.key("start_error");
  if (start_error) {
    out.string(*start_error);
  } else {
    out.null();
  }
  out.end_object();
}

void RouteSnapshot::append_json(std::string& out) const { append_record(out, *this); }
void ViewerSnapshot::append_json(std::string& out) const { append_record(out, *this); }
void LaunchpadSnapshot::append_json(std::string& out) const { append_record(out, *this); }
void OutputBridgeSnapshot::append_json(std::string& out) const { append_record(out, *this); }

std::vector<RouteSnapshot> route_snapshots(const ndi::NdiRouter& router) {
  std::vector<RouteSnapshot> records;
  const std::vector<ndi::NdiRoute>& routes = router.routes();
  records.reserve(routes.size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    // connection_count is read once per route, at the moment the record is built.
    records.push_back(RouteSnapshot{i, routes[i].name, routes[i].target, routes[i].connection_count()});
  }
  return records;
}

ViewerSnapshot viewer_snapshot(std::size_t index, const MultiviewerViewer& viewer,
                               const std::vector<std::optional<std::string>>& quadrant_sources, bool offline) {
  ViewerSnapshot record;
  record.index = index;
  // An index past the saved sources leaves source empty, which is written as null.
  if (index < quadrant_sources.size()) record.source = quadrant_sources[index];
  // connected means the viewer holds a frame slot, whether or not frames are arriving.
  record.connected = viewer.frame_slot != nullptr;
  record.bandwidth_mode = bandwidth_text(viewer.bandwidth_override);
  // A viewer without a connection reports no tally and nothing of a picture, whatever an earlier
  // source left behind.
  record.tally = "none";
  if (!record.connected) return record;
  // frames_taken is kept for an offline viewer. Resolution, fps, tally and estimated_fps stay at
  // their defaults.
  record.frame_count = viewer.frames_taken;
  // Nor does one whose source is gone: its receiver still holds the source's last tally and
  // picture facts while it waits for the source to return.
  if (offline) return record;
  if (viewer.frame_info) {
    const ndi::VideoFrameMeta& info = *viewer.frame_info;
    record.resolution = std::to_string(info.xres) + "x" + std::to_string(info.yres);
    // For example, 30000/1001 gives about 29.97. A zero denominator gives 0 instead of a division
    // by zero.
    record.fps = info.frame_rate_d == 0
                     ? 0.0f
                     : static_cast<float>(info.frame_rate_n) / static_cast<float>(info.frame_rate_d);
  }
  record.tally = tally_text(viewer);
  record.estimated_fps = viewer.estimated_fps;
  return record;
}

ViewerSnapshot viewer_snapshot(const MultiviewerApp& app, std::size_t index) {
  // The offline verdict uses the app clock at this call. app.viewers is indexed without a bounds
  // check, so index must be below its size.
  const bool offline = viewer_offline(app, index, app.clock().now());
  return viewer_snapshot(index, app.viewers[index], app.config.quadrant_sources, offline);
}

std::vector<ViewerSnapshot> viewer_snapshots(const MultiviewerApp& app) {
  std::vector<ViewerSnapshot> records;
  records.reserve(app.viewers.size());
  for (std::size_t i = 0; i < app.viewers.size(); ++i) records.push_back(viewer_snapshot(app, i));
  return records;
}

Result<std::vector<LaunchpadSnapshot>> launchpad_snapshots(MultiviewerApp& app) {
  Result<std::vector<MultiviewerLaunchpad>> launchpads = app.launchpads_ordered();
  // A failure to list the launchpads is passed up as it is, and no partial list is returned.
  if (!launchpads) return launchpads.failure();
  std::vector<LaunchpadSnapshot> records;
  for (const MultiviewerLaunchpad& pad : *launchpads) {
    LaunchpadSnapshot record;
    record.name = pad.name;
    record.layout = pad.layout;
    // active and output_decklink compare against one stored name each, while output_ndi and
    // disabled test membership in a set.
    record.active = app.active_launchpad == pad.name;
    record.output_ndi = app.ndi_output_launchpads.count(pad.name) != 0;
    record.output_decklink = app.decklink_output_launchpad == pad.name;
    record.disabled = app.disabled_launchpads.count(pad.name) != 0;
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<OutputBridgeSnapshot> output_bridge_snapshots(const std::vector<LaunchpadOutputBridge>& entries) {
  std::vector<OutputBridgeSnapshot> records;
  records.reserve(entries.size());
  for (const LaunchpadOutputBridge& entry : entries) {
    // `enabled` is the entry's output bridge's flag, read under that bridge's lock (false when
    // the lock is poisoned). The main loop never waits for a bridge: while the compositor holds
    // it (an encoder start may take seconds), the flag as the output driver last saw it.
    bool enabled = entry.enabled_seen;
    std::optional<std::string> start_error = entry.start_error_seen;
    if (entry.bridge) {
      // try_lock never waits. When it fails, the copies the output driver last saw stand. A
      // poisoned bridge drops the start error instead of keeping the copy last seen.
      if (auto guard = entry.bridge->try_lock()) {
        enabled = !guard->poisoned() && (*guard)->enabled;
        start_error = guard->poisoned() ? std::nullopt : (*guard)->start_error();
      }
    }
    // Records follow the order of entries, one per entry.
    records.push_back(OutputBridgeSnapshot{entry.launchpad_name, entry.layout, enabled, std::move(start_error)});
  }
  return records;
}

}  // namespace ovrex::core
