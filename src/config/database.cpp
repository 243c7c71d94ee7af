#include "config/database.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "config/locations.h"

namespace ovrex::config {
namespace {

// The current schema. Column declarations are part of the file format: other versions of the
// program read the same file.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS launchpads (name TEXT PRIMARY KEY, layout TEXT NOT NULL, "
    "quadrant_sources TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS launchpad_order (idx INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS layouts (name TEXT PRIMARY KEY, boxes TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS orbiq_trusted_nodes (node_id TEXT PRIMARY KEY, public_key TEXT NOT NULL, "
    "label TEXT);"
    "CREATE TABLE IF NOT EXISTS orbiq_known_nodes (node_id TEXT PRIMARY KEY, addr TEXT NOT NULL, "
    "public_key TEXT NOT NULL, label TEXT, role INTEGER NOT NULL DEFAULT 2);"
    "CREATE TABLE IF NOT EXISTS router_routes (idx INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "target_source TEXT);";

// Tables of the earlier schema, renamed in this order. The batch stops at the first rename that
// fails, so "pad_order" is renamed only when "pads" was.
constexpr const char* kRenameTables =
    "ALTER TABLE pads RENAME TO launchpads;"
    "ALTER TABLE pad_order RENAME TO launchpad_order;";

// Settings keys of the earlier schema. When both the old and the new key exist the rename fails on
// the primary key and both rows stay; only the new key is ever read.
constexpr const char* kRenameKeys[] = {
    "UPDATE settings SET key = 'last_active_launchpad' WHERE key = 'last_active_pad'",
    "UPDATE settings SET key = 'launchpad_count' WHERE key = 'pad_count'",
    "UPDATE settings SET key = 'output_launchpads_enabled' WHERE key = 'output_pads_enabled'",
};

// Ends a scope's share of the transaction depth even on an early return.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

}  // namespace

Result<Database> Database::open() { return open_at(database_path()); }

Result<Database> Database::open_at(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The file and the system's reason, so that a missing or read-only folder can be found.
    std::string message = "Failed to open database: " + sqlite_error_text(raw) + " (" + file.string();
    if (const int cause = raw != nullptr ? sqlite3_system_errno(raw) : 0; cause != 0) {
      message += ": " + std::string(std::strerror(cause));
    }
    message += ")";
    sqlite3_close_v2(raw);
    return make_error(std::move(message));
  }
  Database db(raw, file);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  // A damaged file is refused before anything is written to it (switching to the write-ahead log
  // and creating tables both write). The check reads the whole file, which stays small.
  if (auto st = db.check_integrity(); !st) return make_error("Failed to open database: " + st.error());

  // Outside any transaction: foreign_keys is silently ignored inside one.
  if (auto st = db.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !st) {
    return make_error("Failed to set PRAGMA: " + st.error() + " (" + file.string() + ")");
  }

  // Upgrades of an earlier schema. Their failures are expected (on a current or a new file the old
  // names do not exist) and discarded; they run in one transaction so that an interruption never
  // leaves one table renamed and the other not.
  (void)db.write_transaction([&db]() -> Status {
    (void)db.exec(kRenameTables);
    for (const char* sql : kRenameKeys) (void)db.exec(sql);
    return {};
  });

  if (auto st = db.exec(kCreateTables); !st) {
    return make_error("Failed to create tables: " + st.error() + " (" + file.string() + ")");
  }
  return db;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      transaction_depth_(std::exchange(other.transaction_depth_, 0)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    transaction_depth_ = std::exchange(other.transaction_depth_, 0);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

std::filesystem::path Database::secret_key_path() const { return path_.parent_path() / kSecretKeyFileName; }

Status Database::check_integrity() {
  auto stmt = prepare("PRAGMA quick_check(1)");
  if (!stmt) return make_error(stmt.error());
  if (stmt->step() != Statement::Step::Row) return make_error(stmt->error());
  auto verdict = stmt->text(0);
  if (verdict != "ok") return make_error("database disk image is malformed (" + verdict.value_or("?") + ")");
  return {};
}

Status Database::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? std::string(message) : sqlite_error_text(db_);
  sqlite3_free(message);
  return make_error(std::move(text));
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

// ---- settings ----

std::optional<std::string> Database::get_setting(std::string_view key) {
  Result<std::optional<std::string>> stored = read_setting(key);
  return stored ? std::move(stored).value() : std::nullopt;
}

Result<std::optional<std::string>> Database::read_setting(std::string_view key) {
  auto stmt = prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, key);
  const Statement::Step step = stmt->step();
  if (step == Statement::Step::Error) return make_error(stmt->error());
  if (step == Statement::Step::Done) return std::optional<std::string>();
  return stmt->text(0);
}

Status Database::set_setting(std::string_view key, std::string_view value) {
  auto stmt = prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2");
  Status st = stmt ? stmt->bind(1, key).bind(2, value).run() : Status(make_error(stmt.error()));
  if (!st) return make_error("Failed to save setting " + std::string(key) + ": " + st.error());
  return {};
}

Status Database::delete_setting(std::string_view key) {
  auto stmt = prepare("DELETE FROM settings WHERE key = ?1");
  if (!stmt) return make_error(stmt.error());
  return stmt->bind(1, key).run();
}

bool Database::is_populated() {
  const Result<bool> populated = read_populated();
  return populated && *populated;
}

Result<bool> Database::read_populated() {
  auto stmt = prepare("SELECT EXISTS (SELECT 1 FROM settings)");
  if (!stmt) return make_error(stmt.error());
  if (stmt->step() != Statement::Step::Row) return make_error(stmt->error());
  const std::optional<std::int64_t> any = stmt->integer(0);
  return any && *any != 0;
}

// ---- transactions ----

bool Database::in_transaction() const { return transaction_depth_ > 0 && !sqlite3_get_autocommit(db_); }

Status Database::write_transaction(const std::function<Status()>& body) {
  const bool nested = transaction_depth_ > 0;
  // SQLite ends the whole transaction by itself on some errors (disk full, I/O); a nested unit
  // must not then run its statements one by one outside it.
  if (nested && sqlite3_get_autocommit(db_)) return make_error("the enclosing transaction was rolled back");
  const std::string savepoint = "ovrex_unit_" + std::to_string(transaction_depth_);
  if (auto st = exec(nested ? "SAVEPOINT " + savepoint : std::string("BEGIN IMMEDIATE")); !st) return st;

  Status result;
  {
    DepthGuard guard(transaction_depth_);
    result = body();
  }
  if (result && sqlite3_get_autocommit(db_)) result = make_error("the transaction was rolled back");
  if (result) {
    result = exec(nested ? "RELEASE " + savepoint : std::string("COMMIT"));
    if (result) return result;
  }
  if (!sqlite3_get_autocommit(db_)) {
    (void)exec(nested ? "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint : std::string("ROLLBACK"));
  }
  return result;
}

// ---- router routes ----

StoredRouterRow StoredRouterRow::of(const RouterRoute& route) {
  return StoredRouterRow{StoredValue::of_text(route.name), StoredValue::of_text(route.target_source)};
}

Result<RouterRoute> StoredRouterRow::route() const {
  auto text = name.utf8_text();
  if (!text) return make_error(std::string("the stored name is ") + name.describe());
  if (!target_source.is_text_or_null()) return make_error(std::string("the stored source is ") + target_source.describe());
  return RouterRoute{std::move(*text), target_source.utf8_text()};
}

Status Database::save_router_rows(const std::vector<StoredRouterRow>& rows) {
  Status st = write_transaction([&]() -> Status {
    if (auto del = exec("DELETE FROM router_routes"); !del) return del;
    for (size_t i = 0; i < rows.size(); ++i) {
      auto stmt = prepare("INSERT INTO router_routes (idx, name, target_source) VALUES (?1, ?2, ?3)");
      if (!stmt) return make_error(stmt.error());
      stmt->bind(1, static_cast<std::int64_t>(i)).bind(2, rows[i].name).bind(3, rows[i].target_source);
      if (auto ins = stmt->run(); !ins) return ins;
    }
    return {};
  });
  if (!st) return make_error("Failed to save router routes: " + st.error());
  return {};
}

Result<std::vector<StoredRouterRow>> Database::load_router_rows() {
  auto stmt = prepare("SELECT name, target_source FROM router_routes ORDER BY idx");
  if (!stmt) return make_error("Failed to read router routes: " + stmt.error());
  std::vector<StoredRouterRow> rows;
  Status read = stmt->each_row([&](const Statement& row) { rows.push_back(StoredRouterRow{row.value(0), row.value(1)}); });
  if (!read) return make_error("Failed to read router routes: " + read.error());
  return rows;
}

Status Database::save_router_routes(const std::vector<RouterRoute>& routes) {
  std::vector<StoredRouterRow> rows;
  rows.reserve(routes.size());
  for (const RouterRoute& route : routes) rows.push_back(StoredRouterRow::of(route));
  return save_router_rows(rows);
}

Result<std::vector<RouterRoute>> Database::load_router_routes() {
  Result<std::vector<StoredRouterRow>> rows = load_router_rows();
  if (!rows) return rows.failure();
  std::vector<RouterRoute> routes;
  for (const StoredRouterRow& row : *rows) {
    if (Result<RouterRoute> route = row.route()) routes.push_back(std::move(route).value());
  }
  return routes;
}

}  // namespace ovrex::config
