// The layout commands: the layout lists, and creating, replacing, deleting and renaming custom
// layouts in the database (the layout designer process writes the same table). Each change of
// the layout rows is stored together with the configuration record, or not at all.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "common/utf8.h"
#include "config/box_clock.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"
#include "web/layout_payload.h"

namespace ovrex::web {

namespace {

std::optional<json::Value> parse_json(std::string_view body) {
  Result<json::Value> parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// A string member that is not blank, trimmed.
std::optional<std::string> trimmed_name(const json::Value& body, std::string_view key) {
  const json::Value* v = body.is_object() ? body.find(key) : nullptr;
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string trimmed(trim_unicode_whitespace(v->text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::vector<CustomLayout> custom_layouts_in_store(core::MultiviewerApp& app) {
  auto layouts = config::MultiviewerConfig::load_custom_layouts_from_dir(app.database);
  if (!layouts) {
    log_line("Web API: " + layouts.error());
    return {};
  }
  return std::move(layouts).value();
}

WebResponse named_reply(const std::string& name) {
  return WebResponse{200, json::to_text(nlohmann::json{{"name", name}, {"ok", true}})};
}

// The store's refusals of a name are the client's fault; any other failure is the database's.
WebResponse layout_store_failed(const Status& failed) {
  static constexpr std::string_view kRefusals[] = {
      "Layout name cannot be empty", "Cannot create a layout with a built-in name; choose a different name.",
      "A layout with this name already exists", "Layout not found"};
  const bool refused = std::find(std::begin(kRefusals), std::end(kRefusals), failed.error()) != std::end(kRefusals);
  return err_json(refused ? 400 : 500, failed.error());
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Status refresh_custom_layout_cache(core::MultiviewerApp& app, const std::function<Status()>& change) {
  config::MultiviewerConfig next = app.config;
  bool record_failed = false;
  Status stored = app.database.write_transaction([&]() -> Status {
    if (Status written = change(); !written) return written;
    next.custom_layouts = custom_layouts_in_store(app);
    Status saved = app.database.save_config(next);
    record_failed = !saved;
    return saved;
  });
  if (!stored) {
    // A failed save of the record is logged, as every failed save of the record is.
    if (record_failed) log_line(stored.error());
    return stored;
  }
  app.config = std::move(next);
  return {};
}

WebResponse layouts_document(core::MultiviewerApp& app) {
  // Read now: the layout designer's process changes the table while this one runs.
  const Result<std::vector<CustomLayout>> custom = app.read_custom_layouts();
  if (!custom) return err_json(500, custom.error());
  nlohmann::json list = nlohmann::json::array();
  const auto entry = [&list](const CustomLayout& layout, bool custom) {
    list.push_back({{"custom", custom}, {"name", layout.name}, {"viewers", static_cast<std::uint64_t>(layout.boxes.size())}});
  };
  for (const CustomLayout& layout : app.default_layouts()) entry(layout, false);
  for (const CustomLayout& layout : custom.value()) entry(layout, true);
  return WebResponse{200, json::to_text(nlohmann::json{{"layouts", std::move(list)}})};
}

WebResponse custom_layouts_document(core::MultiviewerApp& app) {
  nlohmann::json list = nlohmann::json::array();
  const auto entry = [&list](const CustomLayout& layout, bool custom) {
    list.push_back({{"boxes", config::boxes_to_json_value(layout.boxes)}, {"custom", custom}, {"name", layout.name}});
  };
  for (const CustomLayout& layout : app.default_layouts()) entry(layout, false);
  std::vector<CustomLayout> custom = custom_layouts_in_store(app);
  std::erase_if(custom, [&](const CustomLayout& layout) { return app.is_builtin_layout(layout.name); });
  std::stable_sort(custom.begin(), custom.end(), [](const CustomLayout& a, const CustomLayout& b) {
    return lower_case(a.name) < lower_case(b.name);
  });
  for (const CustomLayout& layout : custom) entry(layout, true);
  return WebResponse{200, json::to_text(nlohmann::json{{"active_layout", app.config.layout.name()},
                                                       {"layouts", std::move(list)}})};
}

WebResponse create_custom_layout(core::MultiviewerApp& app, const cmd::CreateCustomLayout& c) {
  const std::optional<json::Value> body = parse_json(c.body);
  if (!body) return err_json(400, "Invalid JSON");
  const std::optional<std::string> name = trimmed_name(*body, "name");
  if (!name) return err_json(400, "Missing layout name");
  if (auto refused = refuse_stored_name(*name, "Layout name")) return *refused;
  std::optional<CustomLayout> source;
  if (const json::Value* from = body->find("clone_from"); from != nullptr && from->is_string()) {
    source = app.resolve_layout_by_name(from->text);
  }
  Status stored = refresh_custom_layout_cache(app, [&]() -> Status {
    if (Status created = app.database.create_layout(*name); !created) return created;
    if (!source) return {};
    return app.database.save_layout(CustomLayout{*name, source->boxes});
  });
  if (!stored) return layout_store_failed(stored);
  return named_reply(*name);
}

WebResponse update_custom_layout(core::MultiviewerApp& app, const cmd::UpdateCustomLayout& c) {
  const std::optional<json::Value> body = parse_json(c.body);
  if (!body) return err_json(400, "Invalid JSON");
  const json::Value* boxes_value = body->is_object() ? body->find("boxes") : nullptr;
  if (boxes_value == nullptr) return err_json(400, "Missing boxes");
  // Read from the parsed body: a fault is named without its place in the request's text.
  json::Value boxes_tree = *boxes_value;
  json::forget_positions(boxes_tree);
  Result<std::vector<config::ViewerBox>> boxes = config::read_boxes(boxes_tree);
  if (!boxes) return err_json(400, "Invalid boxes payload: " + boxes.error());
  if (Status checked = check_boxes_from_network(boxes.value()); !checked) {
    return err_json(400, "Invalid boxes payload: " + checked.error());
  }
  // Saving under a name the store does not hold yet creates the layout.
  if (auto refused = refuse_stored_name(c.name, "Layout name")) return *refused;
  if (app.is_builtin_layout(c.name)) {
    return err_json(400, "Built-in layouts are read-only. Clone to a custom layout first.");
  }
  const CustomLayout layout{c.name, std::move(boxes).value()};
  if (Status stored = refresh_custom_layout_cache(app, [&] { return app.database.save_layout(layout); }); !stored) {
    return err_json(500, stored.error());
  }
  // The layout on screen changed under its own name: its viewers are built again.
  if (c.name == app.config.layout.name()) app.rebuild_layout(c.name);
  return ok_reply();
}

WebResponse delete_custom_layout(core::MultiviewerApp& app, const cmd::DeleteCustomLayout& c) {
  if (Status stored = refresh_custom_layout_cache(app, [&] { return app.database.delete_layout(c.name); }); !stored) {
    return layout_store_failed(stored);
  }
  // The layout on screen, when it was this one, is replaced as any layout that leaves the store
  // is (a read that fails leaves that to the engine's next output pass).
  if (Result<std::vector<CustomLayout>> stored = app.read_custom_layouts()) {
    (void)app.leave_vanished_layout(stored.value());
  }
  return ok_reply();
}

WebResponse rename_custom_layout(core::MultiviewerApp& app, const cmd::RenameCustomLayout& c) {
  const std::optional<json::Value> body = parse_json(c.body);
  if (!body) return err_json(400, "Invalid JSON");
  const std::optional<std::string> old_name = trimmed_name(*body, "old_name");
  if (!old_name) return err_json(400, "Missing old_name");
  const std::optional<std::string> new_name = trimmed_name(*body, "new_name");
  if (!new_name) return err_json(400, "Missing new_name");
  if (auto refused = refuse_stored_name(*new_name, "Layout name")) return *refused;
  if (app.is_builtin_layout(*old_name) || app.is_builtin_layout(*new_name)) {
    return err_json(400, "Cannot rename built-in layout names");
  }
  const std::optional<CustomLayout> old_layout = app.database.get_layout(*old_name);
  if (!old_layout) return err_json(404, "Layout not found");
  // A stored row of that name counts also when it does not read: a rename never writes over it.
  const Result<bool> taken = app.database.holds_layout(*new_name);
  if (!taken) return err_json(500, "Failed to read layouts: " + taken.error());
  if (*taken) return err_json(400, "Target name already exists");
  Status stored = refresh_custom_layout_cache(app, [&]() -> Status {
    if (Status saved = app.database.save_layout(CustomLayout{*new_name, old_layout->boxes}); !saved) return saved;
    return app.database.delete_layout(*old_name);
  });
  if (!stored) return err_json(500, stored.error());
  if (*old_name == app.config.layout.name()) app.change_layout(*new_name);
  return named_reply(*new_name);
}

}  // namespace ovrex::web
