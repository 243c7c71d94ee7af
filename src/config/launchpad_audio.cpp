/*
 * Reads and writes each launchpad's audio choice as JSON. Each reader fills a default-constructed
 * struct through a json::RecordReader that names the record in its errors. Each write_json emits
 * every member in a fixed order, so the output always carries "delay_ms" and an "external" that is
 * either an object or null. The to_json overloads run the same writers on a fresh writer and
 * return its text.
 */
#include "config/launchpad_audio.h"

namespace ovrex::config {

Result<ExternalAudioSource> read_external_audio_source(const json::Value& value) {
  ExternalAudioSource out;
  json::RecordReader record("struct ExternalAudioSource");
  // "delay_ms" may be absent on input and then stays 0, but the writer below always emits it.
  record.required("device_name", out.device_name, json::read_string)
      .required("channel_offset", out.channel_offset, json::read_u64)
      .required("channel_count", out.channel_count, json::read_u64)
      .optional("delay_ms", out.delay_ms, json::read_u32);
  // The reader's error text becomes the result's error; out is returned only when every required
  // member has read.
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

Result<LaunchpadAudioSource> read_launchpad_audio_source(const json::Value& value) {
  LaunchpadAudioSource out;
  json::RecordReader record("struct LaunchpadAudioSource");
  record.required("embedded", out.embedded, json::read_bool)
      .optional("external", out.external, json::nullable(read_external_audio_source))
      .required_in_array();
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

Result<LaunchpadAudioSources> read_launchpad_audio_sources(const json::Value& value) {
  return json::read_map(value, read_launchpad_audio_source);
}

void write_json(json::Writer& w, const ExternalAudioSource& v) {
  w.begin_object()
      .key("device_name").string(v.device_name)
      .key("channel_offset").unsigned_int(v.channel_offset)
      .key("channel_count").unsigned_int(v.channel_count)
      .key("delay_ms").unsigned_int(v.delay_ms)
      .end_object();
}

void write_json(json::Writer& w, const LaunchpadAudioSource& v) {
  // The key is written before the branch, so its value is either the device object or null, never
  // missing.
  w.begin_object().key("embedded").boolean(v.embedded).key("external");
  if (v.external)
    write_json(w, *v.external);
  else
    w.null();
  w.end_object();
}

void write_json(json::Writer& w, const LaunchpadAudioSources& v) {
  w.begin_object();
  // std::map iterates in byte order of the name, so the output keys come out sorted whatever order
  // they were added in.
  for (const auto& [name, source] : v) {
    w.key(name);
    write_json(w, source);
  }
  w.end_object();
}

std::string to_json(const LaunchpadAudioSource& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

std::string to_json(const LaunchpadAudioSources& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

}  // namespace ovrex::config
