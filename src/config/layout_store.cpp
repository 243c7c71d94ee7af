// The layouts table: custom layouts beside the built-in ones, whose names stay reserved.

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "config/stored_layouts.h"
#include "common/utf8.h"

namespace ovrex::config {
namespace {

// Upsert: an existing name keeps its row and only its boxes change, so save_layout replaces rather
// than fails on a duplicate; ?2 appears twice but is bound once.
constexpr const char* kUpsertLayout =
    "INSERT INTO layouts (name, boxes) VALUES (?1, ?2)\n"
    "    ON CONFLICT(name) DO UPDATE SET boxes = ?2";

// The layout of the current row of a "SELECT name, boxes" statement. Boxes above
// kParsedTextMaxBytes are an unreadable value, passed over without being parsed.
std::optional<CustomLayout> layout_from_row(const Statement& row) {
  auto name = row.text(0);
  auto boxes_text = row.text(1, kParsedTextMaxBytes);
  // Either column missing or unreadable gives nullopt; the caller then decides whether the name
  // alone is still worth reporting.
  if (!name || !boxes_text) return std::nullopt;
  auto boxes = decode_boxes(*boxes_text);
  if (!boxes) return std::nullopt;
  return CustomLayout{std::move(*name), std::move(boxes).value()};
}

}  // namespace

// Splits the table into readable layouts and the names of rows whose boxes fail; a row whose name
// cannot be read lands in neither list. Built-in names are not filtered here.
Result<StoredLayouts> Database::load_layout_rows() {
  auto stmt = prepare("SELECT name, boxes FROM layouts");
  if (!stmt) return make_error("Failed to read layouts: " + stmt.error());
  StoredLayouts stored;
  // Failing at once is an error as well: an empty list would start the legacy re-import over the
  // stored layouts.
  Status read = stmt->each_row([&](const Statement& row) {
    if (auto layout = layout_from_row(row)) {
      stored.layouts.push_back(std::move(*layout));
    } else if (auto name = row.text(0)) {
      stored.unreadable.push_back(std::move(*name));
    }
  });
  // A failure part way through discards the rows already collected rather than returning a partial
  // list.
  if (!read) return make_error("Failed to read layouts: " + read.error());
  return stored;
}

// Drops the unreadable names; rows carrying built-in names are still included.
Result<std::vector<CustomLayout>> Database::load_layouts() {
  Result<StoredLayouts> stored = load_layout_rows();
  if (!stored) return stored.failure();
  return std::move(stored->layouts);
}

// True for any row of that name, readable boxes or not; a step error is returned as an error so a
// failed read is not mistaken for absence.
Result<bool> Database::holds_layout(std::string_view name) {
  auto stmt = prepare("SELECT 1 FROM layouts WHERE name = ?1");
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, name);
  const Statement::Step step = stmt->step();
  if (step == Statement::Step::Error) return make_error(stmt->error());
  return step == Statement::Step::Row;
}

std::optional<CustomLayout> Database::get_layout(std::string_view name) {
  auto stmt = prepare("SELECT name, boxes FROM layouts WHERE name = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, name);
  // A step error, a missing row and unreadable boxes all give the same nullopt.
  if (stmt->step() != Statement::Step::Row) return std::nullopt;
  return layout_from_row(*stmt);
}

Status Database::save_layout(const CustomLayout& layout) {
  auto stmt = prepare(kUpsertLayout);
  if (!stmt) return make_error("Failed to save layout: " + stmt.error());
  if (auto st = stmt->bind(1, layout.name).bind(2, encode_boxes_compact(layout.boxes)).run(); !st) {
    return make_error("Failed to save layout: " + st.error());
  }
  return {};
}

Status Database::create_layout(std::string_view name) {
  // The trimmed name is both checked and stored, e.g. "  Mine " becomes "Mine", so padding cannot
  // slip a built-in name past the check below.
  const std::string trimmed(trim_unicode_whitespace(name));
  if (trimmed.empty()) return make_error("Layout name cannot be empty");
  if (default_layout_names().contains(trimmed)) {
    return make_error("Cannot create a layout with a built-in name; choose a different name.");
  }
  // Carries a message out of the transaction so it is returned as is; save_layout's error already
  // starts with "Failed to save layout: ", and wrapping it again at the end would double that
  // prefix.
  std::optional<std::string> refusal;
  Status st = write_transaction([&]() -> Status {
    // A stored row whose boxes do not read counts as well: creating a layout never writes over
    // a row the program cannot read.
    Result<bool> held = holds_layout(trimmed);
    if (!held) return held.failure();
    if (*held) {
      refusal = "A layout with this name already exists";
      return make_error(*refusal);
    }
    // A new layout starts with no boxes.
    Status saved = save_layout(CustomLayout{trimmed, {}});
    if (!saved) refusal = saved.error();
    return saved;
  });
  if (refusal) return make_error(*refusal);
  if (!st) return make_error("Failed to save layout: " + st.error());
  return {};
}

Status Database::delete_layout(std::string_view name) {
  auto stmt = prepare("DELETE FROM layouts WHERE name = ?1");
  if (!stmt) return make_error("Failed to delete layout: " + stmt.error());
  if (auto st = stmt->bind(1, name).run(); !st) return make_error("Failed to delete layout: " + st.error());
  // changes() counts the rows of the last statement; zero means no row had the name, including a
  // built-in name that was never stored.
  if (changes() == 0) return make_error("Layout not found");
  return {};
}

// Rebuilt from load_default_layouts on every call; duplicate names collapse into one entry.
std::unordered_set<std::string> Database::default_layout_names() {
  std::unordered_set<std::string> names;
  for (const auto& layout : MultiviewerConfig::load_default_layouts()) names.insert(layout.name);
  return names;
}

Result<std::vector<CustomLayout>> MultiviewerConfig::load_custom_layouts_from_dir(Database& db) {
  Result<StoredLayouts> stored = load_stored_custom_layouts(db);
  if (!stored) return stored.failure();
  return std::move(stored->layouts);
}

// Rows named like built-in layouts stay in the table but are hidden from both lists.
Result<StoredLayouts> MultiviewerConfig::load_stored_custom_layouts(Database& db) {
  const auto builtin = Database::default_layout_names();
  auto stored = db.load_layout_rows();
  if (!stored) return stored;
  std::erase_if(stored->layouts, [&](const CustomLayout& layout) { return builtin.contains(layout.name); });
  std::erase_if(stored->unreadable, [&](const std::string& name) { return builtin.contains(name); });
  return stored;
}

}  // namespace ovrex::config
