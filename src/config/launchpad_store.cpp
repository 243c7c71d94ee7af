#include <algorithm>

#include "config/database.h"
#include "config/kept_rows.h"
#include "config/launchpad_json.h"
#include "config/multiviewer_config.h"
#include "common/name_rules.h"
#include "common/utf8.h"

namespace ovrex::config {
namespace {

constexpr const char* kUpsertLaunchpad =
    "INSERT INTO launchpads (name, layout, quadrant_sources) VALUES (?1, ?2, ?3)\n"
    "    ON CONFLICT(name) DO UPDATE SET layout = ?2, quadrant_sources = ?3";
constexpr const char* kInsertLaunchpad = "INSERT INTO launchpads (name, layout, quadrant_sources) VALUES (?1, ?2, ?3)";
constexpr const char* kDeleteLaunchpad = "DELETE FROM launchpads WHERE name = ?1";
constexpr const char* kSetLaunchpadLayout = "UPDATE launchpads SET layout = ?2 WHERE name = ?1";
constexpr const char* kSelectOrder = "SELECT name FROM launchpad_order ORDER BY idx";
constexpr const char* kInsertOrderEntry = "INSERT INTO launchpad_order (idx, name) VALUES (?1, ?2)";

// The launchpad of the current row of a "SELECT name, layout, quadrant_sources" statement. A
// source list above kParsedTextMaxBytes is an unreadable column: the row is passed over (and
// stays stored as it is), not parsed.
std::optional<MultiviewerLaunchpad> launchpad_from_row(const Statement& row) {
  auto name = row.text(0);
  auto layout = row.text(1);
  auto sources = row.text(2, kParsedTextMaxBytes);
  if (!name || !layout || !sources) return std::nullopt;
  return MultiviewerLaunchpad{std::move(*name), std::move(*layout), decode_source_list(*sources).value_or(SourceList{})};
}

// Every entry of the stored order by position, each name exactly as stored (an entry that does
// not read as a name included). Error as Database::load_launchpad_order's.
Result<std::vector<StoredValue>> stored_order(const Database& db) {
  auto stmt = db.prepare(kSelectOrder);
  if (!stmt) return make_error("Failed to read the launchpad order: " + stmt.error());
  std::vector<StoredValue> entries;
  Status read = stmt->each_row([&](const Statement& row) { entries.push_back(row.value(0)); });
  if (!read) return make_error("Failed to read the launchpad order: " + read.error());
  return entries;
}

Status insert_order_entry(Database& db, std::size_t position, const StoredValue& name) {
  auto stmt = db.prepare(kInsertOrderEntry);
  if (!stmt) return make_error(stmt.error());
  return stmt->bind(1, static_cast<std::int64_t>(position)).bind(2, name).run();
}

// Replaces the stored order by `entries`, at positions from 0, in one transaction.
Status write_stored_order(Database& db, const std::vector<StoredValue>& entries) {
  return db.write_transaction([&]() -> Status {
    if (auto st = db.exec("DELETE FROM launchpad_order"); !st) return st;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (Status st = insert_order_entry(db, i, entries[i]); !st) return st;
    }
    return {};
  });
}

// Replaces the entries naming `name` by `new_name`, or removes them when that is none, and
// writes the order back (positions from 0); nothing is written when no entry names it. Entries
// that do not read as names are left as they are, where they are.
Status edit_order_entries(Database& db, std::string_view name, std::optional<std::string_view> new_name) {
  return db.write_transaction([&]() -> Status {
    auto entries = stored_order(db);
    if (!entries) return make_error(entries.error());
    const auto names_it = [&](const StoredValue& entry) { return entry.utf8_text() == name; };
    if (std::none_of(entries->begin(), entries->end(), names_it)) return {};
    if (new_name) {
      for (StoredValue& entry : *entries) {
        if (names_it(entry)) entry = StoredValue::of_text(std::string(*new_name));
      }
    } else {
      std::erase_if(*entries, names_it);
    }
    return write_stored_order(db, *entries);
  });
}

}  // namespace

std::optional<std::string> launchpad_name_fault(std::string_view name) {
  return name_fault_message(name, "Launchpad name");
}

std::optional<MultiviewerLaunchpad> Database::get_launchpad(std::string_view name) {
  auto stmt = prepare("SELECT name, layout, quadrant_sources FROM launchpads WHERE name = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, name);
  if (stmt->step() != Statement::Step::Row) return std::nullopt;
  return launchpad_from_row(*stmt);
}

Result<Database::LaunchpadRows> Database::load_launchpad_rows() {
  auto stmt = prepare("SELECT name, layout, quadrant_sources FROM launchpads");
  if (!stmt) return make_error("Failed to read launchpads: " + stmt.error());
  LaunchpadRows rows;
  // A statement that cannot start (a damaged table) is an error like one that cannot be prepared:
  // the launchpads missing from a shorter list would count as deleted.
  Status read = stmt->each_row([&](const Statement& row) {
    if (auto launchpad = launchpad_from_row(row)) {
      rows.launchpads.push_back(std::move(*launchpad));
    } else if (auto name = row.text(0)) {
      rows.unreadable.push_back(std::move(*name));
    }
  });
  if (!read) return make_error("Failed to read launchpads: " + read.error());
  return rows;
}

Result<std::vector<MultiviewerLaunchpad>> Database::load_launchpads() {
  Result<LaunchpadRows> rows = load_launchpad_rows();
  if (!rows) return rows.failure();
  return std::move(rows->launchpads);
}

Status Database::save_launchpad(std::string_view name, std::string_view layout, const SourceList& quadrant_sources) {
  Status st = write_transaction([&]() -> Status {
    auto stmt = prepare(kUpsertLaunchpad);
    if (!stmt) return make_error(stmt.error());
    if (auto ins = stmt->bind(1, name).bind(2, layout).bind(3, encode_source_list(quadrant_sources)).run(); !ins) {
      return ins;
    }
    return append_launchpad_order(name);
  });
  if (!st) return make_error("Failed to save launchpad: " + st.error());
  return {};
}

Status Database::create_launchpad(std::string_view name, std::string_view layout) {
  const std::string trimmed(trim_unicode_whitespace(name));
  if (trimmed.empty()) return make_error("Launchpad name cannot be empty");
  std::optional<std::string> refusal;
  Status st = write_transaction([&]() -> Status {
    if (get_launchpad(trimmed)) {
      refusal = "A launchpad with this name already exists";
      return make_error(*refusal);
    }
    auto stmt = prepare(kInsertLaunchpad);
    if (!stmt) return make_error(stmt.error());
    if (auto ins = stmt->bind(1, trimmed).bind(2, layout).bind(3, "[]").run(); !ins) return ins;
    return append_launchpad_order(trimmed);
  });
  if (refusal) return make_error(*refusal);
  if (!st) return make_error("Failed to create launchpad: " + st.error());
  return {};
}

Status Database::delete_launchpad(std::string_view name) {
  Status st = write_transaction([&]() -> Status {
    auto stmt = prepare(kDeleteLaunchpad);
    if (!stmt) return make_error(stmt.error());
    if (auto del = stmt->bind(1, name).run(); !del) return del;
    // The order loses the name whether or not a row was still there to delete.
    return edit_order_entries(*this, name, std::nullopt);
  });
  if (!st) return make_error("Failed to delete launchpad: " + st.error());
  return {};
}

Status Database::insert_launchpad(std::string_view name, std::string_view layout, const SourceList& quadrant_sources) {
  auto stmt = prepare(kInsertLaunchpad);
  if (!stmt) return make_error(stmt.error());
  return stmt->bind(1, name).bind(2, layout).bind(3, encode_source_list(quadrant_sources)).run();
}

Status Database::set_launchpad_layout(std::string_view name, std::string_view layout) {
  auto stmt = prepare(kSetLaunchpadLayout);
  if (!stmt) return make_error(stmt.error());
  return stmt->bind(1, name).bind(2, layout).run();
}

Status Database::remove_stored_launchpad(std::string_view name) {
  return write_transaction([&]() -> Status {
    auto stmt = prepare(kDeleteLaunchpad);
    if (!stmt) return make_error(stmt.error());
    if (Status removed = stmt->bind(1, name).run(); !removed) return removed;
    if (changes() == 0) return {};
    return edit_order_entries(*this, name, std::nullopt);
  });
}

Status MultiviewerConfig::rename_launchpad(Database& db, std::string_view old_name, std::string_view new_name) {
  const std::string trimmed(trim_unicode_whitespace(new_name));
  if (trimmed.empty()) return make_error("Launchpad name cannot be empty");
  std::optional<std::string> refusal;
  Status st = db.write_transaction([&]() -> Status {
    if (db.get_launchpad(trimmed)) {
      refusal = "A launchpad with this name already exists";
      return make_error(*refusal);
    }
    auto old = db.get_launchpad(old_name);
    if (!old) {
      refusal = "Launchpad not found";
      return make_error(*refusal);
    }
    // The new row first, then the old one goes, then the order follows; all or nothing.
    auto insert = db.prepare(kInsertLaunchpad);
    if (!insert) return make_error(insert.error());
    Status ins = insert->bind(1, trimmed).bind(2, old->layout).bind(3, encode_source_list(old->quadrant_sources)).run();
    if (!ins) {
      refusal = "Failed to insert renamed launchpad: " + ins.error();
      return ins;
    }
    auto del = db.prepare(kDeleteLaunchpad);
    if (!del) return make_error(del.error());
    if (auto removed = del->bind(1, old_name).run(); !removed) return removed;
    return edit_order_entries(db, old_name, std::string_view(trimmed));
  });
  if (refusal) return make_error(*refusal);
  if (!st) return make_error("Failed to rename launchpad: " + st.error());
  return {};
}

Result<std::vector<MultiviewerLaunchpad>> MultiviewerConfig::load_launchpads_ordered(Database& db) {
  auto launchpads = db.load_launchpads();
  if (!launchpads) return make_error(launchpads.error());
  auto stored_order = db.load_launchpad_order();
  if (!stored_order) return make_error(stored_order.error());
  auto remaining = std::move(launchpads).value();
  const auto& order = *stored_order;
  if (order.empty()) return remaining;
  std::vector<MultiviewerLaunchpad> result;
  result.reserve(remaining.size());
  for (const auto& name : order) {
    auto it = std::find_if(remaining.begin(), remaining.end(), [&](const auto& l) { return l.name == name; });
    if (it == remaining.end()) continue;  // a stale entry, or a name met a second time
    result.push_back(std::move(*it));
    remaining.erase(it);
  }
  for (auto& launchpad : remaining) result.push_back(std::move(launchpad));
  return result;
}

Result<std::vector<std::string>> Database::load_launchpad_order() {
  auto entries = stored_order(*this);
  if (!entries) return make_error(entries.error());
  std::vector<std::string> names;
  for (const StoredValue& entry : *entries) {
    if (auto name = entry.utf8_text()) names.push_back(std::move(*name));
  }
  return names;
}

Status Database::write_launchpad_order(const std::vector<std::string>& names) {
  return write_transaction([&]() -> Status {
    // The stored entries that do not read as names stay, each after as many of `names` as names
    // stood before it.
    auto kept = KeptRows::read(*this, kSelectOrder, [](const Statement& row) { return row.text(0).has_value(); });
    if (!kept) return make_error(kept.error());
    if (auto st = exec("DELETE FROM launchpad_order"); !st) return st;
    std::size_t position = 0;
    const auto put = [&](const KeptRows::Row& row) { return insert_order_entry(*this, position++, row.values.at(0)); };
    for (size_t i = 0; i < names.size(); ++i) {
      if (Status st = kept->put_before(i, put); !st) return st;
      if (Status st = insert_order_entry(*this, position++, StoredValue::of_text(names[i])); !st) return st;
    }
    return kept->put_rest(put);
  });
}

Status Database::save_launchpad_order(const std::vector<std::string>& names) {
  if (auto st = write_launchpad_order(names); !st) return make_error("Failed to save the launchpad order: " + st.error());
  return {};
}

Status Database::append_launchpad_order(std::string_view name) {
  return write_transaction([&]() -> Status {
    const auto order = load_launchpad_order();
    if (!order) return make_error(order.error());
    // An empty order stands for table order: nothing to append to.
    if (order->empty() || std::find(order->begin(), order->end(), name) != order->end()) return {};
    // After the last position. With an order written by this program (positions 0 to n-1) that
    // is n; it also stays last, and free, in a table whose positions have gaps.
    auto stmt = prepare(
        "INSERT INTO launchpad_order (idx, name) VALUES ((SELECT COALESCE(MAX(idx) + 1, 0) FROM launchpad_order), ?1)");
    if (!stmt) return make_error(stmt.error());
    return stmt->bind(1, name).run();
  });
}

Status Database::insert_launchpad_order(std::string_view name) {
  if (auto st = append_launchpad_order(name); !st) return make_error("Failed to save the launchpad order: " + st.error());
  return {};
}

}  // namespace ovrex::config
