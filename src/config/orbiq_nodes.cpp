/*
 * Reads the peer-node records from JSON, each with its own RecordReader filling a default-made
 * record, so optional keys left absent keep their defaults. The key pair is written back as a
 * two-key object.
 */
#include "config/orbiq_nodes.h"

namespace ovrex::config {

Result<OrbiqKeypairConfig> read_orbiq_keypair_config(const json::Value& value) {
  OrbiqKeypairConfig out;
  json::RecordReader record("struct OrbiqKeypairConfig");
  // Both keys must be present. secret_unknown is not a JSON field and stays false after a read.
  record.required("public_key", out.public_key, json::read_string)
      .required("secret_key", out.secret_key, json::read_string);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

Result<std::optional<OrbiqKeypairConfig>> read_optional_orbiq_keypair_config(const json::Value& value) {
  // nullable wraps the reader so that a JSON null gives an empty optional, and any other value
  // goes to read_orbiq_keypair_config.
  return json::nullable(read_orbiq_keypair_config)(value);
}

Result<OrbiqTrustedNode> read_orbiq_trusted_node(const json::Value& value) {
  OrbiqTrustedNode out;
  json::RecordReader record("struct OrbiqTrustedNode");
  record.required("node_id", out.node_id, json::read_string)
      .required("public_key", out.public_key, json::read_string)
      .optional("label", out.label, json::nullable(json::read_string));
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

Result<OrbiqKnownNode> read_orbiq_known_node(const json::Value& value) {
  OrbiqKnownNode out;
  json::RecordReader record("struct OrbiqKnownNode");
  record.required("node_id", out.node_id, json::read_string)
      .required("addr", out.addr, json::read_string)
      .required("public_key", out.public_key, json::read_string)
      .optional("label", out.label, json::nullable(json::read_string))
      .optional("role", out.role, json::read_i32);
  if (Status s = record.read(value); !s) return make_error(s.error());
  return out;
}

void write_json(json::Writer& w, const OrbiqKeypairConfig& v) {
  // secret_unknown is not written, so it cannot survive a round trip through JSON.
  w.begin_object().key("public_key").string(v.public_key).key("secret_key").string(v.secret_key).end_object();
}

std::string to_json(const OrbiqKeypairConfig& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

}  // namespace ovrex::config
