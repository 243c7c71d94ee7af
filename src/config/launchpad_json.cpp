/*
 * Converts launchpads to and from JSON. write_sources and read_sources handle the source array
 * that both the stored column and the launchpad file use. read_launchpad builds a whole record
 * from an object or array through RecordReader. The public functions wrap these with a compact
 * writer for the column and a pretty one for export.
 */
#include "config/launchpad_json.h"

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace ovrex::config {
namespace {

void write_sources(json::Writer& w, const SourceList& sources) {
  w.begin_array();
  for (const auto& source : sources) {
    // An empty slot becomes null, so {"A", nullopt} encodes as ["A",null].
    if (source) {
      w.string(*source);
    } else {
      w.null();
    }
  }
  w.end_array();
}

Result<SourceList> read_sources(const json::Value& value) {
  // Any element that is neither a string nor null fails the whole list.
  return json::read_array(value, json::nullable(json::read_string));
}

Result<MultiviewerLaunchpad> read_launchpad(const json::Value& value) {
  MultiviewerLaunchpad out;
  json::RecordReader record("struct MultiviewerLaunchpad");
  record.required("name", out.name, json::read_string)
      .required("layout", out.layout, json::read_string)
      .required("quadrant_sources", out.quadrant_sources, read_sources);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

}  // namespace

std::string encode_source_list(const SourceList& sources) {
  json::Writer w;
  write_sources(w, sources);
  return w.take();
}

std::optional<SourceList> decode_source_list(std::string_view text) {
  auto sources = json::decode(text, read_sources);
  // The decoder's error text is dropped; launchpad_from_row then falls back to an empty source
  // list.
  if (!sources) return std::nullopt;
  return std::move(sources).value();
}

Result<MultiviewerLaunchpad> decode_launchpad_file(std::string_view text) { return json::decode(text, read_launchpad); }

std::string encode_launchpad_file(const MultiviewerLaunchpad& launchpad) {
  json::Writer w(json::Style::Pretty);
  // The keys go in the order the array form of the file expects.
  w.begin_object().key("name").string(launchpad.name).key("layout").string(launchpad.layout).key("quadrant_sources");
  write_sources(w, launchpad.quadrant_sources);
  w.end_object();
  return w.take();
}

}  // namespace ovrex::config
