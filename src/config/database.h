#pragma once
// The per-user SQLite database: one connection to the file, its schema and upgrades, the settings
// key/value table, the router routes, and the write-transaction helper that every multi-statement
// operation runs in.
//
// Several connections (in this process or in others: the designer writes layouts while the
// multiviewer runs) use the same file at once. The file runs in write-ahead-log mode with a 5 s
// busy timeout, and every transaction that writes starts with BEGIN IMMEDIATE, so two writers wait
// for each other instead of failing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "config/launchpad.h"
#include "config/sql_statement.h"
#include "config/stored_value.h"

struct sqlite3;

namespace ovrex::config {

struct CustomLayout;
struct MultiviewerConfig;
struct StoredLayouts;

// Name of the file, next to the database, that holds the peer-node secret key.
inline constexpr const char* kSecretKeyFileName = "orbiq-secret.key";
// How long a statement waits for another connection's write before it fails.
inline constexpr int kBusyTimeoutMs = 5000;

// One saved NDI routing output: its name and the name of the source routed to it, if any.
struct RouterRoute {
  std::string name;
  std::optional<std::string> target_source;
  bool operator==(const RouterRoute&) const = default;
};

// One row of the stored router routes with its two values exactly as stored, so that a row the
// program cannot read (copied from another tool, edited by hand) is written back as it was.
struct StoredRouterRow {
  StoredValue name;
  StoredValue target_source;

  // The row of a route: the name as text, the target as text or NULL.
  static StoredRouterRow of(const RouterRoute& route);
  // The row as a route: a name that is UTF-8 text and a target that is UTF-8 text or NULL. The
  // error says what is stored instead: "the stored name is a blob", "the stored source is text
  // that is not UTF-8", ...
  Result<RouterRoute> route() const;
  bool operator==(const StoredRouterRow&) const = default;
};

// One connection to the database file. Used by one thread at a time; moved to its owner, never
// copied. Destroying it closes the connection.
//
// Operations that can fail return a Status or Result whose error is the text to show or log
// ("Failed to save setting <key>: ", "Failed to read launchpads: ", ... and SQLite's
// description); the caller decides whether to log it, show it or stop the program. Reads that
// cannot fail by contract (get_setting, get_launchpad, get_layout, is_populated) give an absent
// value or false instead.
class Database {
 public:
  // Opens (creating when missing) the per-user database file, applies the connection settings,
  // upgrades an older schema and creates missing tables. The error begins with
  // "Failed to open database", "Failed to set PRAGMA" or "Failed to create tables", then ": " and
  // SQLite's description; a file that cannot be opened or written adds, in parentheses, the file's
  // path (and the system's reason when SQLite gives one). The run modes hand it to fatal_exit. A file that is not a database, or
  // whose contents are damaged, is reported before anything is written to it.
  static Result<Database> open();
  // The same for a database file at `file` (its directory must exist).
  static Result<Database> open_at(const std::filesystem::path& file);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // The database file this connection uses.
  const std::filesystem::path& path() const { return path_; }
  // The peer-node secret key file: kSecretKeyFileName next to the database file.
  std::filesystem::path secret_key_path() const;
  // The raw connection, for the storage operations of this library and for tests.
  sqlite3* handle() const { return db_; }

  // Settings table.
  // The value stored under `key`; absent when there is none or it cannot be read.
  std::optional<std::string> get_setting(std::string_view key);
  // The same where a failed query must not pass for a missing value: absent when there is no
  // row or its value is not UTF-8 text. Error: the database's description alone.
  Result<std::optional<std::string>> read_setting(std::string_view key);
  // Inserts the key or replaces its value. Error: "Failed to save setting <key>: " and the
  // database's description.
  Status set_setting(std::string_view key, std::string_view value);
  // True when the settings table holds at least one row; any error gives false.
  bool is_populated();
  // The same with the query's failure as an error (the database's description alone).
  Result<bool> read_populated();
  // Removes the key; a missing key is no error.
  Status delete_setting(std::string_view key);

  // Router routes, saved whole: the table is replaced by `rows` (idx = list position), every
  // value bound in its own storage class with its own bytes, in one transaction, so a failure
  // keeps the routes saved before. Error: "Failed to save router routes: " and the database's
  // description.
  Status save_router_rows(const std::vector<StoredRouterRow>& rows);
  // Every stored row by idx, the ones that do not read as routes included. Error ("Failed to read
  // router routes: "): the query cannot be prepared or one of its steps fails, also after some
  // rows (a list cut short would be saved back without the rows after the cut).
  Result<std::vector<StoredRouterRow>> load_router_rows();
  // save_router_rows of exactly these routes.
  Status save_router_routes(const std::vector<RouterRoute>& routes);
  // The stored rows that read as routes (StoredRouterRow::route), by idx; the others are left out.
  // Error: that of load_router_rows.
  Result<std::vector<RouterRoute>> load_router_routes();

  // Configuration record (config_store.cpp).
  // Every field of the record from its settings key or table; a missing or unreadable value gives
  // the field's default. The peer-node secret key comes from the key file. The error (a settings,
  // peer-node, launchpad-order or layouts query that fails, at its start or part way: the schema
  // is broken or a table damaged) is one the run modes stop on: the record saved after a load is
  // never one made from a read that failed.
  Result<MultiviewerConfig> load_config();
  // Writes every field of the record except the custom layouts and the launchpad order, in one
  // transaction: a failure keeps the configuration saved before. What the load skipped stays as
  // stored: peer-node rows of other types keep their places among the nodes written, and a
  // settings value that is not UTF-8 text is not removed when its member is none. The stored launchpad order is
  // the only authority on the order; only the launchpad operations below change it (and the
  // one-time import, which writes the imported record's order). Error: "Failed to save
  // configuration: " and the description.
  Status save_config(const MultiviewerConfig& config);

  // One-time import of the files of earlier versions (legacy_import.cpp): while the settings
  // table is empty, copies the legacy configuration file, launchpad files and layout files into
  // the database, then writes the default configuration when none was imported and the six
  // starter launchpads when there is no launchpad. All in one transaction. A legacy file that
  // cannot be read or decoded is passed over, and so is a launchpad file whose launchpad name
  // launchpad_name_fault refuses (one log line names the file); an error ("Failed to import the
  // files of an earlier version: " and the description) means nothing was imported.
  Status migrate_from_json();

  // Custom layouts (layout_store.cpp). Names are compared byte for byte.
  // Every stored row in table order, those named like a built-in layout included: the rows that
  // read as layouts, and the names of those whose boxes do not read or decode (config/
  // stored_layouts.h). Error ("Failed to read layouts: "): the query cannot be prepared or one of
  // its steps fails, the first or a later one (a broken schema, a damaged table): a read cut short
  // is a failed read, never a shorter table.
  Result<StoredLayouts> load_layout_rows();
  // The rows of load_layout_rows that read as layouts; the same error.
  Result<std::vector<CustomLayout>> load_layouts();
  // The stored layout of that name; absent when there is none or it cannot be read.
  std::optional<CustomLayout> get_layout(std::string_view name);
  // A row of that name is stored, whether or not it reads as a layout. Error: the database's
  // description alone.
  Result<bool> holds_layout(std::string_view name);
  // Inserts the layout or replaces the boxes of the one with that name. Neither trims nor checks
  // the name. Error: "Failed to save layout: " and the database's description.
  Status save_layout(const CustomLayout& layout);
  // An empty layout under the trimmed name. Errors: "Layout name cannot be empty", "Cannot create
  // a layout with a built-in name; choose a different name.", "A layout with this name already
  // exists" (also when that row does not read as a layout: it is never written over), or those of
  // save_layout.
  Status create_layout(std::string_view name);
  // Errors: "Failed to delete layout: " and the database's description, "Layout not found".
  Status delete_layout(std::string_view name);
  // The names of the built-in layouts.
  static std::unordered_set<std::string> default_layout_names();

  // Launchpads. Names are compared byte for byte; only create_launchpad (and the rename) trim.
  // The launchpad of that name; absent when there is none or its row cannot be read. A source
  // list that does not decode reads as an empty list.
  std::optional<MultiviewerLaunchpad> get_launchpad(std::string_view name);
  // Every launchpad in table order (the order of first insertion). Unreadable rows are skipped.
  // Error ("Failed to read launchpads: "): the query cannot be prepared or one of its steps fails,
  // the first or a later one (a broken schema or a damaged table).
  Result<std::vector<MultiviewerLaunchpad>> load_launchpads();
  // The same read, with the names of the rows whose name reads as text but whose layout or
  // sources do not (not text, or too long to be read): stored launchpads the program cannot read
  // now, which are never taken for deleted ones.
  struct LaunchpadRows {
    std::vector<MultiviewerLaunchpad> launchpads;
    std::vector<std::string> unreadable;
  };
  Result<LaunchpadRows> load_launchpad_rows();
  // Inserts the launchpad, or replaces layout and sources of the one with that name (keeping its
  // place), and appends the name to a non-empty order. Neither trims nor checks the name.
  // Error: "Failed to save launchpad: " and the database's description.
  Status save_launchpad(std::string_view name, std::string_view layout,
                        const std::vector<std::optional<std::string>>& quadrant_sources);
  // A new launchpad without sources under the trimmed name, appended to a non-empty order.
  // Errors: "Launchpad name cannot be empty", "A launchpad with this name already exists",
  // "Failed to create launchpad: " and the database's description.
  Status create_launchpad(std::string_view name, std::string_view layout);
  // Removes the launchpad and its entries in the order, together; the entries go also when the
  // row was already gone. Error: "Failed to delete launchpad: " and the description.
  Status delete_launchpad(std::string_view name);
  // A new launchpad row with these sources, exactly as named; the order is left alone. Error:
  // the database's description alone (a taken name is a constraint failure).
  Status insert_launchpad(std::string_view name, std::string_view layout,
                          const std::vector<std::optional<std::string>>& quadrant_sources);
  // Sets the stored layout name of the launchpad of that name; nothing changes when there is no
  // such row. Error: the database's description alone.
  Status set_launchpad_layout(std::string_view name, std::string_view layout);
  // Removes the launchpad's row and, only when a row went, the name's entries in the order,
  // together; nothing changes on an error. Error: the database's description alone.
  Status remove_stored_launchpad(std::string_view name);

  // Launchpad order: the user's display order of the launchpads, by position from 0. An empty
  // order means table order. It may name launchpads that no longer exist, miss some, or repeat one.
  // The names by position. A row whose name is not UTF-8 text is skipped (and kept as stored by
  // every write below). Error ("Failed to read the launchpad order: "): the query cannot be
  // prepared or one of its steps fails, the first or a later one (a broken schema or a damaged
  // table).
  Result<std::vector<std::string>> load_launchpad_order();
  // Replaces the whole order with `names`, duplicates included, in one transaction. A failure
  // keeps the order saved before. A stored row whose name does not read stays as stored, after
  // as many of `names` as readable rows stood before it. Error: "Failed to save the launchpad
  // order: " and the description.
  Status save_launchpad_order(const std::vector<std::string>& names);
  // Appends `name` at the end of a non-empty order that does not hold it yet. Error as for
  // save_launchpad_order.
  Status insert_launchpad_order(std::string_view name);
  // The two writes above with the database's description alone as their error, for operations
  // that report their own.
  Status write_launchpad_order(const std::vector<std::string>& names);
  Status append_launchpad_order(std::string_view name);

  // Runs `body` as one unit of writing: in a new transaction opened with BEGIN IMMEDIATE (waiting
  // up to the busy timeout for other writers), or in a savepoint when this connection already has
  // a transaction open. Success commits; an error from the body, or from the commit, rolls back
  // everything the body wrote and is returned.
  Status write_transaction(const std::function<Status()>& body);
  // True while write_transaction is running its body and the transaction is still open.
  bool in_transaction() const;

  // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;

  // Prepares one statement on this connection.
  Result<Statement> prepare(std::string_view sql) const { return Statement::prepare(db_, sql); }
  // Runs one or more statements without parameters. The first failing one stops the batch.
  Status exec(const std::string& sql);

 private:
  Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  // Reads the whole file and reports the first fault found.
  Status check_integrity();

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  int transaction_depth_ = 0;  // open write_transaction bodies on this connection
};

}  // namespace ovrex::config
