/*
 * Reads and writes the program-output settings as JSON. The level and link enums use their variant
 * names, and the output kind is either a bare "Ndi" or a DeckLink object holding its device index.
 * The targets record needs three keys and defaults the rest. Writing produces the shapes that
 * reading accepts.
 */
#include "config/output_settings.h"

namespace ovrex::config {

// The enum value indexes the name table, so the enumerators and kVideoLevelsNames must stay in the
// same order; for example, Extended (2) gives "Extended".
std::string_view variant_name(VideoLevels v) { return kVideoLevelsNames[static_cast<std::size_t>(v)]; }
std::string_view variant_name(SdiLinkConfig v) { return kSdiLinkConfigNames[static_cast<std::size_t>(v)]; }

Result<VideoLevels> read_video_levels(const json::Value& value) {
  return json::read_enum<VideoLevels>(value, kVideoLevelsNames, "enum VideoLevels");
}

Result<SdiLinkConfig> read_sdi_link_config(const json::Value& value) {
  return json::read_enum<SdiLinkConfig>(value, kSdiLinkConfigNames, "enum SdiLinkConfig");
}

Result<OutputType> read_output_type(const json::Value& value) {
  Result<json::Variant> variant = json::read_variant(value, kOutputTypeNames, "enum OutputType");
  if (!variant) return make_error(variant.error());
  // Index 0 is Ndi: a missing or null payload is accepted, and any other payload is refused as not
  // a unit variant.
  if (variant->index == 0) {
    if (variant->data != nullptr && !variant->data->is_null())
      return json::invalid_type(*variant->data, "unit variant");
    return OutputType::ndi();
  }
  // The bare string "DeckLink" carries no payload, and its index has no default, so that form is
  // refused.
  if (variant->data == nullptr) return json::invalid_type(value, "struct variant OutputType::DeckLink");
  // The index 0 here is only a starting value; the required device_index read replaces it.
  OutputType out = OutputType::decklink(0);
  json::RecordReader record("struct variant OutputType::DeckLink");
  record.required("device_index", out.device_index, json::read_u64);
  if (Status s = record.read(*variant->data); !s) return make_error(s.error());
  return out;
}

Result<OutputTargets> read_output_targets(const json::Value& value) {
  OutputTargets out;
  json::RecordReader record("struct OutputTargets");
  record.required("ndi", out.ndi, json::read_bool)
      .required("decklink", out.decklink, json::read_bool)
      .required("decklink_device_index", out.decklink_device_index, json::read_u64)
      .optional("decklink_levels", out.decklink_levels, read_video_levels)
      .optional("decklink_link", out.decklink_link, read_sdi_link_config)
      .optional("decklink_mode_id", out.decklink_mode_id, json::read_u32);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

void write_json(json::Writer& w, const OutputType& v) {
  if (v.kind == OutputType::Kind::Ndi) {
    w.string("Ndi");
    return;
  }
  w.begin_object()
      .key("DeckLink")
      .begin_object()
      .key("device_index")
      .unsigned_int(v.device_index)
      .end_object()
      .end_object();
}

void write_json(json::Writer& w, const OutputTargets& v) {
  w.begin_object()
      .key("ndi").boolean(v.ndi)
      .key("decklink").boolean(v.decklink)
      .key("decklink_device_index").unsigned_int(v.decklink_device_index)
      .key("decklink_levels").string(variant_name(v.decklink_levels))
      .key("decklink_link").string(variant_name(v.decklink_link))
      .key("decklink_mode_id").unsigned_int(v.decklink_mode_id)
      .end_object();
}

std::string to_json(const OutputType& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

std::string to_json(const OutputTargets& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

}  // namespace ovrex::config
