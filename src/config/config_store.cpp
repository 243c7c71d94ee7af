// Reading and writing the configuration record in the settings table, the peer-node tables and
// the secret key file.

#include "common/host.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/utf8.h"
#include "config/database.h"
#include "config/multiviewer_config.h"
#include "config/secret_key_file.h"
#include "config/settings_keys.h"
#include "config/sql_statement.h"

namespace ovrex::config {
namespace {

constexpr const char* kInsertTrustedNode =
    "INSERT INTO orbiq_trusted_nodes (node_id, public_key, label) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(node_id) DO UPDATE SET public_key = ?2, label = ?3";
constexpr const char* kInsertKnownNode =
    "INSERT INTO orbiq_known_nodes (node_id, addr, public_key, label, role)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(node_id) DO UPDATE SET addr = ?2, public_key = ?3, label = ?4, role = ?5";

// A JSON setting read with `read`; a missing or unreadable value (one above kParsedTextMaxBytes
// included) gives `fallback`.
template <class Read, class T>
T json_setting(Database& db, std::string_view key, Read read, T fallback) {
  auto stored = db.get_setting(key);
  if (!stored || stored->size() > kParsedTextMaxBytes) return fallback;
  auto value = json::decode(*stored, read);
  if (!value) return fallback;
  return std::move(value).value();
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

Result<std::vector<OrbiqTrustedNode>> load_trusted_nodes(Database& db) {
  auto stmt = db.prepare("SELECT node_id, public_key, label FROM orbiq_trusted_nodes");
  if (!stmt) return make_error("Failed to read trusted nodes: " + stmt.error());
  std::vector<OrbiqTrustedNode> nodes;
  while (stmt->step() == Statement::Step::Row) {
    auto node_id = stmt->text(0);
    auto public_key = stmt->text(1);
    auto label = stmt->text(2);
    if (!node_id || !public_key || (!label && !stmt->is_null(2))) continue;
    nodes.push_back(OrbiqTrustedNode{std::move(*node_id), std::move(*public_key), std::move(label)});
  }
  return nodes;
}

Result<std::vector<OrbiqKnownNode>> load_known_nodes(Database& db) {
  auto stmt = db.prepare("SELECT node_id, addr, public_key, label, role FROM orbiq_known_nodes");
  if (!stmt) return make_error("Failed to read known nodes: " + stmt.error());
  std::vector<OrbiqKnownNode> nodes;
  while (stmt->step() == Statement::Step::Row) {
    auto node_id = stmt->text(0);
    auto addr = stmt->text(1);
    auto public_key = stmt->text(2);
    auto label = stmt->text(3);
    auto role = stmt->integer(4);
    if (!node_id || !addr || !public_key || (!label && !stmt->is_null(3))) continue;
    if (!role || *role < INT32_MIN || *role > INT32_MAX) continue;
    nodes.push_back(OrbiqKnownNode{std::move(*node_id), std::move(*addr), std::move(*public_key), std::move(label),
                                   static_cast<std::int32_t>(*role)});
  }
  return nodes;
}

Status write_trusted_nodes(Database& db, const std::vector<OrbiqTrustedNode>& nodes) {
  if (auto st = db.exec("DELETE FROM orbiq_trusted_nodes"); !st) return st;
  for (const auto& node : nodes) {
    if (is_blank(node.node_id)) continue;
    auto stmt = db.prepare(kInsertTrustedNode);
    if (!stmt) return make_error(stmt.error());
    if (auto st = stmt->bind(1, node.node_id).bind(2, node.public_key).bind_optional(3, node.label).run(); !st) {
      return st;
    }
  }
  return {};
}

Status write_known_nodes(Database& db, const std::vector<OrbiqKnownNode>& nodes) {
  if (auto st = db.exec("DELETE FROM orbiq_known_nodes"); !st) return st;
  for (const auto& node : nodes) {
    if (is_blank(node.node_id)) continue;
    auto stmt = db.prepare(kInsertKnownNode);
    if (!stmt) return make_error(stmt.error());
    stmt->bind(1, node.node_id).bind(2, node.addr).bind(3, node.public_key).bind_optional(4, node.label);
    if (auto st = stmt->bind(5, static_cast<std::int64_t>(node.role)).run(); !st) return st;
  }
  return {};
}

// The key pair as the settings table keeps it: the secret is in the key file. When that file
// cannot be written the secret stays in the value, so that it is never lost; the next load
// tries to move it again. A secret that could not be read at load (`secret_unknown`, still
// empty) leaves the file alone: only a secret cleared on purpose removes it.
std::string keypair_setting(Database& db, const OrbiqKeypairConfig& keypair) {
  OrbiqKeypairConfig stored = keypair;
  stored.secret_unknown = false;
  if (keypair.secret_key.empty() && keypair.secret_unknown) return to_json(stored);
  Status file = keypair.secret_key.empty() ? remove_secret_key(db.secret_key_path())
                                            : write_secret_key(db.secret_key_path(), keypair.secret_key);
  if (file) {
    stored.secret_key.clear();
  } else {
    log_line("Warning: the peer-node secret key stays in the database: " + file.error());
  }
  return to_json(stored);
}

// The stored key pair with its secret: a secret still held by the settings value (an older
// database, an import) is moved into the key file and the value rewritten without it. A key
// file that cannot be read leaves the secret unknown (and the file untouched) for this load.
std::optional<OrbiqKeypairConfig> load_keypair(Database& db) {
  auto keypair = json_setting(db, "orbiq_keypair", read_optional_orbiq_keypair_config,
                              std::optional<OrbiqKeypairConfig>());
  if (!keypair) return keypair;
  if (keypair->secret_key.empty()) {
    auto secret = read_secret_key(db.secret_key_path());
    if (!secret) {
      log_line("Warning: the peer-node secret key cannot be read; it is left as it is: " + secret.error());
      keypair->secret_unknown = true;
    } else {
      keypair->secret_key = secret->value_or("");
    }
    return keypair;
  }
  if (auto st = write_secret_key(db.secret_key_path(), keypair->secret_key); !st) {
    log_line("Warning: the peer-node secret key stays in the database: " + st.error());
    return keypair;
  }
  OrbiqKeypairConfig without_secret{keypair->public_key, ""};
  // When this write fails the secret is in both places; the next load moves it again.
  if (Status st = db.set_setting("orbiq_keypair", to_json(without_secret)); !st) log_line("Warning: " + st.error());
  return keypair;
}

}  // namespace

std::string MultiviewerConfig::default_output_name() { return "Quarn | Ovrex Multiviewer"; }

std::string MultiviewerConfig::default_iso_output_dir() { return "/var/lib/ovrex/recordings"; }

std::string MultiviewerConfig::default_orbiq_display_name() {
  for (const char* variable : {"HOSTNAME", "COMPUTERNAME"}) {
    auto value = host().env_var(variable);
    if (value && is_valid_utf8(*value)) return *value;
  }
  return "Ovrex";
}

Result<MultiviewerConfig> Database::load_config() {
  MultiviewerConfig c;
  for (const SettingKey& setting : config_setting_keys()) setting.read(c, get_setting(setting.key));
  auto order = load_launchpad_order();
  if (!order) return make_error(order.error());
  c.launchpad_order = std::move(order).value();
  c.orbiq_keypair = load_keypair(*this);
  auto trusted = load_trusted_nodes(*this);
  if (!trusted) return make_error(trusted.error());
  c.orbiq_trusted_nodes = std::move(trusted).value();
  auto known = load_known_nodes(*this);
  if (!known) return make_error(known.error());
  c.orbiq_known_nodes = std::move(known).value();
  auto layouts = load_layouts();
  if (!layouts) return make_error(layouts.error());
  c.custom_layouts = std::move(layouts).value();
  return c;
}

Status Database::save_config(const MultiviewerConfig& c) {
  // Stops at the first failure; the transaction then takes back every write before it.
  Status saved = write_transaction([&]() -> Status {
    for (const SettingKey& setting : config_setting_keys()) {
      std::optional<std::string> text = setting.write(c);
      if (Status st = text ? set_setting(setting.key, *text) : delete_setting(setting.key); !st) return st;
    }
    // The launchpad order is left as stored: the launchpad operations keep it, and a record held
    // since start-up would otherwise put back an order changed after it was read.
    // No key pair writes nothing: a stored one stays.
    if (c.orbiq_keypair) {
      if (Status st = set_setting("orbiq_keypair", keypair_setting(*this, *c.orbiq_keypair)); !st) return st;
    }
    if (Status st = write_trusted_nodes(*this, c.orbiq_trusted_nodes); !st) return st;
    return write_known_nodes(*this, c.orbiq_known_nodes);
  });
  if (!saved) return make_error("Failed to save configuration: " + saved.error());
  return {};
}

}  // namespace ovrex::config
