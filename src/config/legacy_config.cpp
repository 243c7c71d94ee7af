/*
 * Reads the JSON configuration file of an earlier version in two separate ways.
 * decode_legacy_config hands the text to json::decode, which parses it and passes the value to
 * read_legacy_config; that function maps every key of the record (and the key's earlier names)
 * onto a MultiviewerConfig field with its own reader. legacy_custom_layouts parses the text again
 * on its own and decodes the "custom_layouts" elements one at a time. So one bad layout costs only
 * itself, while any fault in the whole record refuses the record.
 */
#include "config/legacy_config.h"

#include "common/json_reader.h"

namespace ovrex::config {
namespace {

// Starts from MultiviewerConfig's own defaults, so every key the file leaves out keeps that
// default, apart from the two fields reset below.
Result<MultiviewerConfig> read_legacy_config(const json::Value& value) {
  using namespace json;
  MultiviewerConfig c;
  // Where the file's defaults differ from the record's.
  c.quadrant_sources.clear();
  c.output_fps = 0;

  RecordReader r("struct MultiviewerConfig");
  // Each optional() ties a key to a field and a reader, and each alias() adds another accepted key
  // for the field just named; for example "pad_count" or "launchpad_count" both fill
  // launchpad_count. The header's array form takes its 47 values in the order of these calls, so
  // inserting a field in the middle moves every later position.
  r.optional("layout", c.layout, read_multiview_layout)
      .optional("quadrant_sources", c.quadrant_sources, array_of(nullable(read_string)))
      .optional("source_captions", c.source_captions, map_of(read_string))
      .optional("custom_layouts", c.custom_layouts, read_layout_list)
      .optional("last_active_launchpad", c.last_active_launchpad, nullable(read_string))
      .alias("last_active_pad")
      .alias("last_active_page")
      .optional("launchpad_order", c.launchpad_order, array_of(read_string))
      .alias("pad_order")
      .alias("page_order")
      .optional("launchpad_count", c.launchpad_count, read_u64)
      .alias("pad_count")
      .optional("viewer_info_mode", c.viewer_info_mode, read_viewer_info_mode)
      .optional("bandwidth_mode", c.bandwidth_mode, read_optional_ndi_bandwidth)
      .optional("fullscreen_on_startup", c.fullscreen_on_startup, read_bool)
      .optional("open_on_last_viewer", c.open_on_last_viewer, read_bool)
      .optional("enable_16ch_audio", c.enable_16ch_audio, read_bool)
      .optional("dark_mode", c.dark_mode, read_bool)
      .optional("output_fps", c.output_fps, read_u32)
      .optional("output_launchpads_enabled", c.output_launchpads_enabled, read_bool)
      .alias("output_pads_enabled")
      .alias("output_pages_enabled")
      .optional("output_name", c.output_name, read_string)
      .optional("orbiq_enabled", c.orbiq_enabled, read_bool)
      .optional("orbiq_display_name", c.orbiq_display_name, read_string)
      .optional("orbiq_keypair", c.orbiq_keypair, read_optional_orbiq_keypair_config)
      .optional("orbiq_trusted_nodes", c.orbiq_trusted_nodes, array_of(read_orbiq_trusted_node))
      .optional("orbiq_known_nodes", c.orbiq_known_nodes, array_of(read_orbiq_known_node))
      .optional("audio_output_device", c.audio_output_device, nullable(read_string))
      .optional("audio_output_source", c.audio_output_source, nullable(read_string))
      .optional("audio_monitor_source", c.audio_monitor_source, nullable(read_string))
      .optional("show_tally_indicators", c.show_tally_indicators, read_bool)
      .optional("show_audio_meters", c.show_audio_meters, read_bool)
      .optional("ndi_output_show_names", c.ndi_output_show_names, read_bool)
      .optional("ndi_output_show_tally", c.ndi_output_show_tally, read_bool)
      .optional("ndi_output_show_audio", c.ndi_output_show_audio, read_bool)
      .optional("web_api_enabled", c.web_api_enabled, read_bool)
      .optional("web_api_port", c.web_api_port, read_u16)
      .optional("ptz_invert_pan", c.ptz_invert_pan, read_bool)
      .optional("ptz_invert_tilt", c.ptz_invert_tilt, read_bool)
      .optional("ptz_invert_zoom", c.ptz_invert_zoom, read_bool)
      .optional("router_enabled", c.router_enabled, read_bool)
      .optional("router_sources_visible", c.router_sources_visible, read_bool)
      .optional("output_type", c.output_type, read_output_type)
      .optional("output_targets", c.output_targets, read_output_targets)
      .optional("viewer_display_mode", c.viewer_display_mode, read_viewer_display_mode)
      .optional("solo_mode_on_outputs", c.solo_mode_on_outputs, read_bool)
      .optional("offline_slate_path", c.offline_slate_path, nullable(read_string))
      .optional("iso_enabled", c.iso_enabled, read_bool)
      .optional("iso_output_dir", c.iso_output_dir, read_string)
      .optional("iso_show_id", c.iso_show_id, read_string)
      .optional("iso_max_file_size_gb", c.iso_max_file_size_gb, read_u64)
      .optional("iso_min_free_space_gb", c.iso_min_free_space_gb, read_u64)
      .optional("iso_record_audio", c.iso_record_audio, read_bool);
  // The reader's message is passed on unchanged; no field is kept when any one fails.
  if (Status s = r.read(value); !s) return make_error(s.error());
  return c;
}

}  // namespace

Result<MultiviewerConfig> decode_legacy_config(std::string_view text) { return json::decode(text, read_legacy_config); }

std::vector<CustomLayout> legacy_custom_layouts(std::string_view text) {
  std::vector<CustomLayout> layouts;
  auto document = json::parse(text);
  // A parse failure and a top-level value that is not an object both give an empty list, the same
  // result as a file without layouts.
  if (!document || !document->is_object()) return layouts;
  const json::Value* list = document->find("custom_layouts");
  if (!list || !list->is_array()) return layouts;
  // Each element as a generic value, as a layout received from elsewhere is read: a key repeated
  // inside an element keeps its last value instead of refusing the element.
  for (const json::Value& element : list->items) {
    // An element that does not decode is skipped and the rest keep their order; e.g. elements
    // [good, bad, good] yield two layouts.
    if (auto layout = decode_layout_value(json::to_generic(element))) {
      layouts.push_back(std::move(layout).value());
    }
  }
  return layouts;
}

}  // namespace ovrex::config
