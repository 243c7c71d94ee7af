// The five read-only state documents: status, snapshot, sources, viewers and launchpads.
// All but the snapshot are generic JSON objects (keys sorted, floats widened to 64 bits); the
// snapshot is written member by member in its fixed order, its floats as 32-bit values. The two
// documents that list the stored launchpads answer 500 with the store's message when those
// cannot be read.

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "common/version.h"
#include "core/status_snapshots.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

WebResponse generic_reply(const nlohmann::json& document) { return WebResponse{200, json::to_text(document)}; }

// An absent text becomes JSON null rather than an empty string, so a client can tell "none" apart
// from "".
nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

WebResponse ok_reply() { return WebResponse{200, R"({"ok":true})"}; }

// The "launchpad" member is an empty string when no launchpad is active, while the snapshot's
// "active_launchpad" is null in that case. "projected_viewer" is null when there is none, and
// "webrtc" is always false.
WebResponse status_document(const core::MultiviewerApp& app) {
  nlohmann::json doc = nlohmann::json::object();
  doc["enable_16ch_audio"] = app.config.enable_16ch_audio;
  doc["launchpad"] = app.active_launchpad.value_or(std::string());
  doc["layout"] = app.config.layout.name();
  doc["output_decklink"] = app.config.output_targets.decklink;
  doc["output_ndi"] = app.config.output_targets.ndi;
  doc["projected_viewer"] =
      app.projected_viewer ? nlohmann::json(static_cast<std::uint64_t>(*app.projected_viewer)) : nlohmann::json(nullptr);
  doc["version"] = kProgramVersion;
  doc["viewer_count"] = static_cast<std::uint64_t>(app.viewers.size());
  doc["webrtc"] = false;
  return generic_reply(doc);
}

WebResponse snapshot_document(core::MultiviewerApp& app) {
  // The launchpad snapshots are read before anything is written. If the store fails, the reply is
  // a 500 with the store's message and no partial document.
  const Result<std::vector<core::LaunchpadSnapshot>> launchpads = core::launchpad_snapshots(app);
  if (!launchpads) return err_json(500, launchpads.error());
  const config::MultiviewerConfig& cfg = app.config;
  const std::vector<core::ViewerSnapshot> viewers = core::viewer_snapshots(app);
  std::uint64_t connected = 0;
  // "viewer_count" is the size of `app.viewers`, while "connected_viewers" counts the snapshots
  // that report connected. With 3 viewers of which 2 are connected, they read 3 and 2.
  for (const core::ViewerSnapshot& v : viewers) connected += v.connected ? 1 : 0;

  json::Writer w;
  w.begin_object();
  w.key("version").string(kProgramVersion);
  w.key("layout").string(cfg.layout.name());
  w.key("active_launchpad");
  if (app.active_launchpad) {
    w.string(*app.active_launchpad);
  } else {
    w.null();
  }
  w.key("viewer_count").unsigned_int(app.viewers.size());
  w.key("connected_viewers").unsigned_int(connected);
  w.key("sources").begin_array();
  for (const ndi::NdiSource& s : app.sources) {
    w.begin_object().key("name").string(s.name).key("url").string(s.url).end_object();
  }
  w.end_array();
  w.key("source_count").unsigned_int(app.sources.size());
  w.key("source_slots").begin_array();
  // Each slot keeps its position in the array: a filled slot is the two-element array [url, name],
  // in that order, and an empty slot is null.
  for (const std::optional<core::SourceSlot>& slot : app.source_slots) {
    if (slot) {
      w.begin_array().string(slot->url).string(slot->name).end_array();
    } else {
      w.null();
    }
  }
  w.end_array();
  w.key("viewers");
  core::write_json_array(w, viewers);
  w.key("launchpads");
  core::write_json_array(w, launchpads.value());
  w.key("routes");
  core::write_json_array(w, core::route_snapshots(app.router));
  w.key("output_bridges");
  core::write_json_array(w, core::output_bridge_snapshots(app.output_bridges));
  w.key("output_enabled").boolean(cfg.output_launchpads_enabled);
  w.key("output_fps").unsigned_int(cfg.output_fps);
  w.key("output_name").string(cfg.output_name);
  w.key("output_ndi").boolean(cfg.output_targets.ndi);
  w.key("output_decklink").boolean(cfg.output_targets.decklink);
  w.key("webrtc").boolean(false);
  w.key("enable_16ch_audio").boolean(cfg.enable_16ch_audio);
  w.key("iso_enabled").boolean(cfg.iso_enabled);
  w.key("iso_output_dir").string(cfg.iso_output_dir);
  w.key("iso_show_id").string(cfg.iso_show_id);
  w.key("iso_record_audio").boolean(cfg.iso_record_audio);
  // The text depends only on whether a discovery server is configured; otherwise it reads "mDNS".
  w.key("discovery_method").string(app.discovery_server_configured ? "Discovery Server" : "mDNS");
  w.key("finder_recreate_count").unsigned_int(app.source_refresh_count);
  w.end_object();
  return WebResponse{200, w.take()};
}

WebResponse sources_document(const core::MultiviewerApp& app) {
  nlohmann::json list = nlohmann::json::array();
  for (const ndi::NdiSource& s : app.sources) list.push_back({{"name", s.name}, {"url", s.url}});
  return generic_reply({{"sources", std::move(list)}});
}

WebResponse viewers_document(core::MultiviewerApp& app) {
  // A viewer is assignable when its index appears in the layout's list of NDI viewer indices. The
  // list is searched once for each viewer.
  const std::vector<std::size_t> assignable = app.ndi_viewer_indices_in_layout();
  // The stereo pair masks are looked up under the active launchpad's name, or under an empty
  // string when none is active.
  const std::string mask_key = app.active_launchpad.value_or(std::string());
  const auto masks = app.stereo_pair_masks.find(mask_key);
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < app.viewers.size(); ++i) {
    const core::MultiviewerViewer& viewer = app.viewers[i];
    const core::ViewerSnapshot record = core::viewer_snapshot(app, i);
    nlohmann::json item = nlohmann::json::object();
    item["assignable"] = std::find(assignable.begin(), assignable.end(), i) != assignable.end();
    item["audio_output"] = app.audio_output_viewer == i;
    item["bandwidth_mode"] = record.bandwidth_mode;
    std::optional<std::string> caption;
    if (record.source) {
      // The caption comes from the config's captions keyed by the viewer's source. It is null when
      // the viewer has no source or that source has no caption.
      if (auto it = app.config.source_captions.find(*record.source); it != app.config.source_captions.end()) {
        caption = it->second;
      }
    }
    item["caption"] = optional_text(caption);
    item["connected"] = record.connected;
    // The 32-bit quotient widened to 64 bits: 30000/1001 reads 29.970029830932617.
    if (record.fps && std::isfinite(*record.fps)) {
      item["fps"] = static_cast<double>(*record.fps);
    } else {
      item["fps"] = nullptr;
    }
    item["index"] = static_cast<std::uint64_t>(i);
    // Without a shared source this is false; otherwise the flag is read from the atomic as it
    // stands at this moment.
    item["ptz_supported"] = viewer.shared_source != nullptr && viewer.shared_source->ptz_supported.load();
    item["resolution"] = optional_text(record.resolution);
    item["source"] = optional_text(record.source);
    nlohmann::json pairs = nlohmann::json::array();
    // A viewer gets kAllStereoPairs when the active launchpad has no stored masks or its stored
    // list is shorter than the viewer's index. With 4 viewers and 2 stored masks, viewers 2 and 3
    // get kAllStereoPairs. Each entry of the mask becomes one boolean, in order.
    core::StereoPairMask mask = core::kAllStereoPairs;
    if (masks != app.stereo_pair_masks.end() && i < masks->second.size()) mask = masks->second[i];
    for (bool on : mask) pairs.push_back(on);
    item["stereo_pairs"] = std::move(pairs);
    item["tally"] = record.tally;
    list.push_back(std::move(item));
  }
  return generic_reply({{"viewers", std::move(list)}});
}

WebResponse launchpads_document(core::MultiviewerApp& app) {
  // The list keeps the order launchpads_ordered gives. A failure to read the store answers 500
  // with its message.
  const Result<std::vector<MultiviewerLaunchpad>> launchpads = app.launchpads_ordered();
  if (!launchpads) return err_json(500, launchpads.error());
  nlohmann::json list = nlohmann::json::array();
  for (const MultiviewerLaunchpad& pad : launchpads.value()) {
    const config::LaunchpadAudioSource audio = app.launchpad_audio_source(pad.name);
    // "external" stays null unless the launchpad's audio source names an external device.
    nlohmann::json external = nullptr;
    if (audio.external) {
      external = {{"channel_count", audio.external->channel_count},
                  {"channel_offset", audio.external->channel_offset},
                  {"delay_ms", audio.external->delay_ms},
                  {"device_name", audio.external->device_name}};
    }
    nlohmann::json item = nlohmann::json::object();
    // This is false when no launchpad is active, since the comparison is against an empty
    // optional.
    item["active"] = app.active_launchpad == pad.name;
    item["audio_source"] = {{"embedded", audio.embedded}, {"external", std::move(external)}};
    // "disabled", "dock_meter_strip" and "output_ndi" are each true when the name is a member of
    // the matching set.
    item["disabled"] = app.disabled_launchpads.count(pad.name) != 0;
    item["dock_meter_strip"] = app.launchpad_dock_meter_strip.count(pad.name) != 0;
    item["layout"] = pad.layout;
    item["name"] = pad.name;
    // Only the one launchpad named as the DeckLink output gets true.
    item["output_decklink"] = app.decklink_output_launchpad == pad.name;
    item["output_ndi"] = app.ndi_output_launchpads.count(pad.name) != 0;
    list.push_back(std::move(item));
  }
  return generic_reply({{"launchpads", std::move(list)}});
}

}  // namespace ovrex::web
