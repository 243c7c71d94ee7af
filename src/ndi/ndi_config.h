#pragma once
// The NDI runtime's own configuration file, "ndi-config.v1.json": where it lives, how it reads
// and writes, and the discovery string the finder is given.
//
// The file is shared with the NDI runtime and other NDI tools. Members that the records below do
// not define are kept (in `other_members`, at every object level) and written back after the
// known members, so a save never erases another program's settings. Saves replace the file
// atomically; a file that did not parse is kept beside it as "ndi-config.v1.json.bak" first.
//
// No state is kept between calls: every `load` re-reads the files, and the environment
// (`NDI_CONFIG_DIR`, `HOME`) is read through the host seams at each call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"

namespace ovrex::ndi {

// Members of an object that the record does not define, in the order of the text.
using OtherMembers = std::vector<json::Member>;

struct NetworkSettings {
  std::optional<std::string> ips;
  std::optional<std::string> discovery;
  OtherMembers other_members;
  bool operator==(const NetworkSettings&) const = default;
};

struct GroupSettings {
  std::optional<std::string> send;
  std::optional<std::string> recv;
  OtherMembers other_members;
  bool operator==(const GroupSettings&) const = default;
};

struct AdapterSettings {
  std::optional<std::vector<std::string>> allowed;
  OtherMembers other_members;
  bool operator==(const AdapterSettings&) const = default;
};

struct ProtocolMode {
  std::optional<bool> enable;
  OtherMembers other_members;
  bool operator==(const ProtocolMode&) const = default;
};

struct ProtocolSettings {
  std::optional<ProtocolMode> send;
  std::optional<ProtocolMode> recv;
  OtherMembers other_members;
  bool operator==(const ProtocolSettings&) const = default;
};

struct MulticastSendSettings {
  std::optional<bool> enable;
  std::optional<std::uint32_t> ttl;
  std::optional<std::string> netmask;
  std::optional<std::string> netprefix;
  OtherMembers other_members;
  bool operator==(const MulticastSendSettings&) const = default;
};

struct MulticastSettings {
  std::optional<MulticastSendSettings> send;
  std::optional<ProtocolMode> recv;
  OtherMembers other_members;
  bool operator==(const MulticastSettings&) const = default;
};

struct ShqSettings {
  std::optional<std::uint32_t> quality;
  std::optional<std::string> mode;
  OtherMembers other_members;
  bool operator==(const ShqSettings&) const = default;
};

struct CodecSettings {
  std::optional<ShqSettings> shq;
  OtherMembers other_members;
  bool operator==(const CodecSettings&) const = default;
};

struct NdiSettings {
  std::optional<std::string> machinename;
  NetworkSettings networks;
  GroupSettings groups;
  AdapterSettings adapters;
  ProtocolSettings rudp;
  ProtocolSettings tcp;
  ProtocolSettings unicast;
  MulticastSettings multicast;
  CodecSettings codec;
  OtherMembers other_members;
  bool operator==(const NdiSettings&) const = default;
};

struct NdiConfig {
  NdiSettings ndi;
  OtherMembers other_members;
  bool operator==(const NdiConfig&) const = default;

  // The user file: `$NDI_CONFIG_DIR/ndi-config.v1.json` when the variable is set (its empty
  // value gives the bare name), else `<HOME or ".">/.ndi/ndi-config.v1.json`.
  static std::filesystem::path config_path();
  // The older per-user location, `<HOME or ".">/.ndi/ndi-config.v1.json`; read by `load` only.
  static std::filesystem::path legacy_path();
  // The machine-wide file, `/etc/ndi/ndi-config.v1.json`; read by `load` only.
  static std::filesystem::path system_path();

  // The record in a file; absent when the file cannot be read as UTF-8 text (missing, not a
  // regular file, larger than 16 MiB, not UTF-8). A file that does not parse is reported on
  // standard error and yields the default record.
  static std::optional<NdiConfig> read_from_path(const std::filesystem::path& path);
  // The configuration in force (user file, then a migrated legacy file, then the system file,
  // else the default, which is written to the user file when none exists). Never fails.
  static NdiConfig load();
  // Writes the whole record to the user file.
  Status save() const;

  // networks.discovery and networks.ips (each when present and not empty) joined with ",".
  std::optional<std::string> get_discovery_string() const;
  // Trimmed, non-empty entries joined with "," into networks.discovery; networks.ips cleared.
  void set_discovery_servers(const std::vector<std::string>& servers);
  // Clears networks.discovery and networks.ips.
  void clear_discovery_networks();
};

// The record in a JSON text (strict reading; see ndi_config.cpp for the accepted forms).
Result<NdiConfig> parse_ndi_config(std::string_view text);
// The file's text: the whole key tree, two-space indentation, no final line feed.
std::string ndi_config_to_text(const NdiConfig& config);

// Points `NdiConfig::system_path` elsewhere for the life of the object (tests only; set it
// before any thread reads the configuration).
class ScopedNdiSystemConfigPath {
 public:
  explicit ScopedNdiSystemConfigPath(std::filesystem::path path);
  ~ScopedNdiSystemConfigPath();
  ScopedNdiSystemConfigPath(const ScopedNdiSystemConfigPath&) = delete;
  ScopedNdiSystemConfigPath& operator=(const ScopedNdiSystemConfigPath&) = delete;

 private:
  std::optional<std::filesystem::path> previous_;
};

}  // namespace ovrex::ndi
