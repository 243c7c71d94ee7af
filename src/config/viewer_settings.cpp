/*
 * Maps the viewer enums to and from their JSON strings. variant_name indexes the name tables by
 * the enum's value. The read functions pass those same tables to json::read_enum, and the writers
 * emit the name, or null for an absent bandwidth.
 */
#include "config/viewer_settings.h"

namespace ovrex::config {

// The enum order must match the table order, since the value is the index: NameOnly is 1 and gives
// "NameOnly".
std::string_view variant_name(ViewerInfoMode v) { return kViewerInfoModeNames[static_cast<std::size_t>(v)]; }
std::string_view variant_name(ViewerDisplayMode v) {
  return kViewerDisplayModeNames[static_cast<std::size_t>(v)];
}
std::string_view variant_name(NdiBandwidth v) { return kNdiBandwidthNames[static_cast<std::size_t>(v)]; }

Result<ViewerInfoMode> read_viewer_info_mode(const json::Value& value) {
  return json::read_enum<ViewerInfoMode>(value, kViewerInfoModeNames, "enum ViewerInfoMode");
}

Result<ViewerDisplayMode> read_viewer_display_mode(const json::Value& value) {
  return json::read_enum<ViewerDisplayMode>(value, kViewerDisplayModeNames, "enum ViewerDisplayMode");
}

Result<NdiBandwidth> read_ndi_bandwidth(const json::Value& value) {
  return json::read_enum<NdiBandwidth>(value, kNdiBandwidthNames, "enum NdiBandwidth");
}

Result<std::optional<NdiBandwidth>> read_optional_ndi_bandwidth(const json::Value& value) {
  return json::nullable(read_ndi_bandwidth)(value);
}

void write_json(json::Writer& w, ViewerDisplayMode v) { w.string(variant_name(v)); }

// An absent bandwidth is written as JSON null, the form read_optional_ndi_bandwidth reads back as
// none.
void write_json(json::Writer& w, const std::optional<NdiBandwidth>& v) {
  if (v)
    w.string(variant_name(*v));
  else
    w.null();
}

std::string to_json(ViewerDisplayMode v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

std::string to_json(const std::optional<NdiBandwidth>& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

}  // namespace ovrex::config
