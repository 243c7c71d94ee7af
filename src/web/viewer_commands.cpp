// The commands on the viewers of the current layout and on the local audio choices: layout,
// source, bandwidth, caption, projection, audio output and stereo pairs.

#include "common/log.h"
#include "common/utf8.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

bool viewer_exists(const core::MultiviewerApp& app, std::uint64_t index) { return index < app.viewers.size(); }

WebResponse viewer_out_of_range() { return err_json(400, "Viewer index out of range"); }

// The first filled slot named exactly `name`.
std::optional<std::size_t> slot_named(const core::MultiviewerApp& app, const std::string& name) {
  return core::source_slot_index_by_name(app.source_slots, name);
}

}  // namespace

WebResponse set_layout(core::MultiviewerApp& app, const cmd::SetLayout& c) {
  const std::optional<CustomLayout> layout = app.resolve_layout_by_name(c.name);
  if (!layout) return err_json(404, "Layout not found");
  if (Status chosen = app.choose_layout(layout->name); !chosen) return err_json(500, chosen.error());
  return ok_reply();
}

WebResponse assign_viewer(core::MultiviewerApp& app, const cmd::AssignViewer& c) {
  if (!viewer_exists(app, c.index)) return viewer_out_of_range();
  // This program's own outputs are never shown in a viewer: a program could show itself.
  if (app.blocked_source_names().blocks(c.source)) return err_json(400, "Source is a program output of this multiviewer");
  const std::size_t i = static_cast<std::size_t>(c.index);
  // The bandwidth of another viewer already showing this source, so they share one receiver.
  std::optional<ndi::NdiBandwidth> bandwidth;
  for (std::size_t other = 0; other < app.viewers.size(); ++other) {
    if (other != i && app.viewer_source_name(other) == c.source) {
      bandwidth = app.viewers[other].bandwidth_override;
      break;
    }
  }
  app.viewers[i].bandwidth_override = bandwidth;
  const std::optional<std::size_t> slot = slot_named(app, c.source);
  if (!slot) return err_json(404, "Source not found");
  if (Status assigned = app.assign_viewer_source(i, *slot); !assigned) {
    const bool not_listed = assigned.error_code<core::MultiviewerApp::ChoiceError>() ==
                            core::MultiviewerApp::ChoiceError::NotListed;
    return err_json(not_listed ? 404 : 500, assigned.error());
  }
  return ok_reply();
}

WebResponse set_viewer_bandwidth(core::MultiviewerApp& app, const cmd::SetViewerBandwidth& c) {
  if (!viewer_exists(app, c.index)) return viewer_out_of_range();
  const std::size_t i = static_cast<std::size_t>(c.index);
  const std::optional<std::string> name = app.viewer_source_name(i);
  if (!name) return err_json(409, "No active source in viewer to reconnect");
  std::optional<std::size_t> slot = slot_named(app, *name);
  if (!slot) {
    // The slot the viewer was connected to, while it still holds a source. A slot index is
    // never taken as a position in the discovery list.
    const std::optional<std::size_t> own = app.viewers[i].source_index;
    if (own && *own < app.source_slots.size() && app.source_slots[*own]) slot = *own;
  }
  if (!slot) return err_json(409, "No active source in viewer to reconnect");
  for (std::size_t v = 0; v < app.viewers.size(); ++v) {
    if (app.viewer_source_name(v) == name) app.viewers[v].bandwidth_override = c.bandwidth;
  }
  // Connected again where the viewer's saved source is listed now, never on another source.
  (void)app.reconnect_viewer(i, true);
  app.outputs_dirty = true;
  return ok_reply();
}

WebResponse clear_viewer(core::MultiviewerApp& app, const cmd::ClearViewer& c) {
  if (!viewer_exists(app, c.index)) return viewer_out_of_range();
  if (Status cleared = app.unassign_viewer_source(static_cast<std::size_t>(c.index)); !cleared) {
    return err_json(500, cleared.error());
  }
  return ok_reply();
}

WebResponse set_viewer_caption(core::MultiviewerApp& app, const cmd::SetViewerCaption& c) {
  if (!viewer_exists(app, c.index)) return viewer_out_of_range();
  // A caption is the label shown in place of the source's name, held to the same rule.
  if (c.caption) {
    if (auto refused = refuse_stored_name(*c.caption, "Caption")) return *refused;
  }
  const std::optional<std::string> name = app.viewer_source_name(static_cast<std::size_t>(c.index));
  if (!name) return err_json(400, "No source in viewer");
  config::MultiviewerConfig next = app.config;
  if (c.caption && !trim_unicode_whitespace(*c.caption).empty()) {
    next.source_captions[*name] = *c.caption;
  } else {
    next.source_captions.erase(*name);
  }
  if (Status stored = app.store_config(std::move(next)); !stored) return err_json(500, stored.error());
  return ok_reply();
}

WebResponse project_viewer(core::MultiviewerApp& app, const cmd::ProjectViewer& c) {
  if (!viewer_exists(app, c.index)) return viewer_out_of_range();
  app.toggle_projection(static_cast<std::size_t>(c.index));
  return ok_reply();
}

WebResponse clear_projection(core::MultiviewerApp& app) {
  app.end_projection();
  return ok_reply();
}

WebResponse set_audio_output(core::MultiviewerApp& app, const cmd::SetAudioOutput& c) {
  if (!viewer_exists(app, c.viewer)) return viewer_out_of_range();
  if (Status chosen = app.choose_audio_output_viewer(static_cast<std::size_t>(c.viewer)); !chosen) {
    return err_json(500, chosen.error());
  }
  return ok_reply();
}

WebResponse clear_audio_output(core::MultiviewerApp& app) {
  if (Status chosen = app.choose_audio_output_viewer(std::nullopt); !chosen) return err_json(500, chosen.error());
  return ok_reply();
}

WebResponse set_stereo_pairs(core::MultiviewerApp& app, const cmd::SetStereoPairs& c) {
  if (!viewer_exists(app, c.index)) return viewer_out_of_range();
  const std::size_t i = static_cast<std::size_t>(c.index);
  app.ensure_stereo_pair_capacity();
  const std::string key = app.active_launchpad.value_or(std::string());
  if (auto it = app.stereo_pair_masks.find(key); it != app.stereo_pair_masks.end() && i < it->second.size()) {
    it->second[i] = c.pairs;
  }
  app.sync_stereo_pairs();
  app.apply_audio_monitor_restart();
  return ok_reply();
}

}  // namespace ovrex::web
