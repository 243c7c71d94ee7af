#pragma once
// Records of the peer-node feature and their JSON forms. Their texts are opaque: stored and
// handed back unchanged, never generated, checked or interpreted here.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace ovrex::config {

// The key pair of the peer-node feature.
struct OrbiqKeypairConfig {
  std::string public_key;
  std::string secret_key;
  // Not part of the JSON form. Set when the pair was loaded while its secret key file existed but
  // could not be read: `secret_key` is then empty without the secret being cleared, and saving
  // the pair leaves the key file as it is. A pair made anew, or given a secret, is saved as usual.
  bool secret_unknown = false;
  bool operator==(const OrbiqKeypairConfig&) const = default;
};

// A trusted peer node (one row of "orbiq_trusted_nodes").
struct OrbiqTrustedNode {
  std::string node_id;
  std::string public_key;
  std::optional<std::string> label;
  bool operator==(const OrbiqTrustedNode&) const = default;
};

// A peer node that has been seen (one row of "orbiq_known_nodes").
struct OrbiqKnownNode {
  std::string node_id;
  std::string addr;
  std::string public_key;
  std::optional<std::string> label;
  std::int32_t role = 2;
  bool operator==(const OrbiqKnownNode&) const = default;
};

Result<OrbiqKeypairConfig> read_orbiq_keypair_config(const json::Value& value);
// null reads as no key pair.
Result<std::optional<OrbiqKeypairConfig>> read_optional_orbiq_keypair_config(const json::Value& value);
Result<OrbiqTrustedNode> read_orbiq_trusted_node(const json::Value& value);
Result<OrbiqKnownNode> read_orbiq_known_node(const json::Value& value);

void write_json(json::Writer& w, const OrbiqKeypairConfig& v);
// {"public_key":"..","secret_key":".."}
std::string to_json(const OrbiqKeypairConfig& v);

}  // namespace ovrex::config
