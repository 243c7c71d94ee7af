// The layouts table: custom layouts beside the built-in ones, whose names stay reserved.

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "common/utf8.h"

namespace ovrex::config {
namespace {

constexpr const char* kUpsertLayout =
    "INSERT INTO layouts (name, boxes) VALUES (?1, ?2)\n"
    "    ON CONFLICT(name) DO UPDATE SET boxes = ?2";

// The layout of the current row of a "SELECT name, boxes" statement. Boxes above
// kParsedTextMaxBytes are an unreadable value, passed over without being parsed.
std::optional<CustomLayout> layout_from_row(const Statement& row) {
  auto name = row.text(0);
  auto boxes_text = row.text(1, kParsedTextMaxBytes);
  if (!name || !boxes_text) return std::nullopt;
  auto boxes = decode_boxes(*boxes_text);
  if (!boxes) return std::nullopt;
  return CustomLayout{std::move(*name), std::move(boxes).value()};
}

}  // namespace

Result<std::vector<CustomLayout>> Database::load_layouts() {
  auto stmt = prepare("SELECT name, boxes FROM layouts");
  if (!stmt) return make_error("Failed to read layouts: " + stmt.error());
  // A statement that cannot even start (a damaged table) is an error like one that cannot be
  // prepared; an empty list would start the legacy re-import over the stored layouts.
  Statement::Step step = stmt->step();
  if (step == Statement::Step::Error) return make_error("Failed to read layouts: " + stmt->error());
  std::vector<CustomLayout> layouts;
  for (; step == Statement::Step::Row; step = stmt->step()) {
    if (auto layout = layout_from_row(*stmt)) layouts.push_back(std::move(*layout));
  }
  return layouts;
}

std::optional<CustomLayout> Database::get_layout(std::string_view name) {
  auto stmt = prepare("SELECT name, boxes FROM layouts WHERE name = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, name);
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
  const std::string trimmed(trim_unicode_whitespace(name));
  if (trimmed.empty()) return make_error("Layout name cannot be empty");
  if (default_layout_names().contains(trimmed)) {
    return make_error("Cannot create a layout with a built-in name; choose a different name.");
  }
  std::optional<std::string> refusal;
  Status st = write_transaction([&]() -> Status {
    // A stored row whose boxes do not decode does not count: it is replaced by the empty layout.
    if (get_layout(trimmed)) {
      refusal = "A layout with this name already exists";
      return make_error(*refusal);
    }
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
  if (changes() == 0) return make_error("Layout not found");
  return {};
}

std::unordered_set<std::string> Database::default_layout_names() {
  std::unordered_set<std::string> names;
  for (const auto& layout : MultiviewerConfig::load_default_layouts()) names.insert(layout.name);
  return names;
}

Result<std::vector<CustomLayout>> MultiviewerConfig::load_custom_layouts_from_dir(Database& db) {
  const auto builtin = Database::default_layout_names();
  auto layouts = db.load_layouts();
  if (!layouts) return layouts;
  std::erase_if(*layouts, [&](const CustomLayout& layout) { return builtin.contains(layout.name); });
  return layouts;
}

}  // namespace ovrex::config
