// Reading and writing the configuration record in the settings table, the peer-node tables and
// the secret key file.

#include <algorithm>

#include "common/host.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/utf8.h"
#include "config/database.h"
#include "config/kept_rows.h"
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

constexpr const char* kSelectTrustedNodes = "SELECT node_id, public_key, label FROM orbiq_trusted_nodes";
constexpr const char* kSelectKnownNodes = "SELECT node_id, addr, public_key, label, role FROM orbiq_known_nodes";
constexpr const char* kInsertKeptTrustedNode =
    "INSERT INTO orbiq_trusted_nodes (node_id, public_key, label) VALUES (?1, ?2, ?3)";
constexpr const char* kInsertKeptKnownNode =
    "INSERT INTO orbiq_known_nodes (node_id, addr, public_key, label, role) VALUES (?1, ?2, ?3, ?4, ?5)";

// The node of the current row of kSelectTrustedNodes; none when a column has another type.
std::optional<OrbiqTrustedNode> trusted_node_from_row(const Statement& row) {
  auto node_id = row.text(0);
  auto public_key = row.text(1);
  auto label = row.text(2);
  if (!node_id || !public_key || (!label && !row.is_null(2))) return std::nullopt;
  return OrbiqTrustedNode{std::move(*node_id), std::move(*public_key), std::move(label)};
}

// The node of the current row of kSelectKnownNodes; none when a column has another type or the
// role is beyond 32 bits.
std::optional<OrbiqKnownNode> known_node_from_row(const Statement& row) {
  auto node_id = row.text(0);
  auto addr = row.text(1);
  auto public_key = row.text(2);
  auto label = row.text(3);
  auto role = row.integer(4);
  if (!node_id || !addr || !public_key || (!label && !row.is_null(3))) return std::nullopt;
  if (!role || *role < INT32_MIN || *role > INT32_MAX) return std::nullopt;
  return OrbiqKnownNode{std::move(*node_id), std::move(*addr), std::move(*public_key), std::move(label),
                        static_cast<std::int32_t>(*role)};
}

Result<std::vector<OrbiqTrustedNode>> load_trusted_nodes(Database& db) {
  auto stmt = db.prepare(kSelectTrustedNodes);
  if (!stmt) return make_error("Failed to read trusted nodes: " + stmt.error());
  std::vector<OrbiqTrustedNode> nodes;
  Status read = stmt->each_row([&](const Statement& row) {
    if (auto node = trusted_node_from_row(row)) nodes.push_back(std::move(*node));
  });
  if (!read) return make_error("Failed to read trusted nodes: " + read.error());
  return nodes;
}

Result<std::vector<OrbiqKnownNode>> load_known_nodes(Database& db) {
  auto stmt = db.prepare(kSelectKnownNodes);
  if (!stmt) return make_error("Failed to read known nodes: " + stmt.error());
  std::vector<OrbiqKnownNode> nodes;
  Status read = stmt->each_row([&](const Statement& row) {
    if (auto node = known_node_from_row(row)) nodes.push_back(std::move(*node));
  });
  if (!read) return make_error("Failed to read known nodes: " + read.error());
  return nodes;
}

// Writes one kept row with `insert` (one parameter per column, in order).
Status insert_kept_row(Database& db, const char* insert, const KeptRows::Row& row) {
  auto stmt = db.prepare(insert);
  if (!stmt) return make_error(stmt.error());
  for (std::size_t i = 0; i < row.values.size(); ++i) stmt->bind(static_cast<int>(i + 1), row.values[i]);
  return stmt->run();
}

// Rewrites a node table with `nodes` (those with a blank id left out, each written by
// `write_node`). The rows stored now that the load skips stay as they are, in their places; one
// whose id is the text of a node written replaces it, as the upsert of that node would.
template <class Node>
Status write_nodes(Database& db, const char* table, const char* select, const char* insert_kept,
                   bool (*readable)(const Statement&), const std::vector<Node>& nodes,
                   Status (*write_node)(Database&, const Node&)) {
  auto kept = KeptRows::read(db, select, readable);
  if (!kept) return make_error(kept.error());
  kept->drop_if([&](const KeptRows::Row& row) {
    const std::optional<std::string> id = row.values.at(0).utf8_text();
    return id && std::any_of(nodes.begin(), nodes.end(),
                            [&](const Node& n) { return !is_blank(n.node_id) && n.node_id == *id; });
  });
  if (auto st = db.exec(std::string("DELETE FROM ") + table); !st) return st;
  const auto put = [&](const KeptRows::Row& row) { return insert_kept_row(db, insert_kept, row); };
  std::size_t written = 0;
  for (const Node& node : nodes) {
    if (is_blank(node.node_id)) continue;
    if (Status st = kept->put_before(written, put); !st) return st;
    if (Status st = write_node(db, node); !st) return st;
    ++written;
  }
  return kept->put_rest(put);
}

Status write_trusted_node(Database& db, const OrbiqTrustedNode& node) {
  auto stmt = db.prepare(kInsertTrustedNode);
  if (!stmt) return make_error(stmt.error());
  return stmt->bind(1, node.node_id).bind(2, node.public_key).bind_optional(3, node.label).run();
}

Status write_known_node(Database& db, const OrbiqKnownNode& node) {
  auto stmt = db.prepare(kInsertKnownNode);
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, node.node_id).bind(2, node.addr).bind(3, node.public_key).bind_optional(4, node.label);
  return stmt->bind(5, static_cast<std::int64_t>(node.role)).run();
}

Status write_trusted_nodes(Database& db, const std::vector<OrbiqTrustedNode>& nodes) {
  return write_nodes<OrbiqTrustedNode>(
      db, "orbiq_trusted_nodes", kSelectTrustedNodes, kInsertKeptTrustedNode,
      [](const Statement& row) { return trusted_node_from_row(row).has_value(); }, nodes, write_trusted_node);
}

Status write_known_nodes(Database& db, const std::vector<OrbiqKnownNode>& nodes) {
  return write_nodes<OrbiqKnownNode>(
      db, "orbiq_known_nodes", kSelectKnownNodes, kInsertKeptKnownNode,
      [](const Statement& row) { return known_node_from_row(row).has_value(); }, nodes, write_known_node);
}

// Removes a settings key whose member is none. A stored value the load could not read (not
// UTF-8 text) already reads as none, so it stays as it is stored.
Status clear_setting(Database& db, std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return make_error("Failed to save setting " + std::string(key) + ": " + stmt.error());
  stmt->bind(1, key);
  const Statement::Step step = stmt->step();
  if (step == Statement::Step::Error) return make_error("Failed to save setting " + std::string(key) + ": " + stmt->error());
  if (step == Statement::Step::Row && !stmt->text(0)) return {};
  return db.delete_setting(key);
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
  for (const SettingKey& setting : config_setting_keys()) {
    // A value that is stored but does not read is the field's default; a query that fails is no
    // missing value: the record saved next would write the default over the stored one.
    Result<std::optional<std::string>> stored = read_setting(setting.key);
    if (!stored) return make_error("Failed to read settings: " + stored.error());
    setting.read(c, *stored);
  }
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
      if (Status st = text ? set_setting(setting.key, *text) : clear_setting(*this, setting.key); !st) return st;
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
