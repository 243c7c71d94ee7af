#pragma once
// The settings keys of the configuration record, listed once: each key with its member and its
// encoding. Database::load_config and Database::save_config both walk this list; the default of a
// key is its member's value in a default-made MultiviewerConfig. The parts of the record that are
// not keys of their own (launchpad order, key pair, peer nodes, custom layouts) are read and
// written beside it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovrex::config {

struct MultiviewerConfig;

struct SettingKey {
  std::string_view key;
  // Sets the member from the stored text: nullopt when the key is missing or could not be read;
  // a missing or unreadable value leaves the member as it is (its default in a fresh record).
  void (*read)(MultiviewerConfig& config, const std::optional<std::string>& stored);
  // The text to store for the member; nullopt deletes the key.
  std::optional<std::string> (*write)(const MultiviewerConfig& config);
};

// Every settings key of the record, in the order in which they are read and written.
std::span<const SettingKey> config_setting_keys();

}  // namespace ovrex::config
