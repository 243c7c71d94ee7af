/*
 * Builds the Sources and Layout drop-downs as entry lists and turns their clicks into engine
 * calls, passing each engine result to show_if_failed. sources_menu checks whether any source slot
 * is filled before building its list. layout_menu loads the built-in layouts and the database's
 * custom layouts each frame, removes the custom ones that share a built-in name, and maps a
 * clicked button's index back into builtin followed by custom.
 */
#include "window/layout_sources_menus.h"

#include <imgui.h>

#include <algorithm>

#include "common/log.h"
#include "config/multiviewer_config.h"
#include "framework/theme.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {

std::vector<MenuEntry> sources_menu_entries(bool uses_discovery_server, bool any_source) {
  std::vector<MenuEntry> entries;
  entries.push_back(label_entry(uses_discovery_server ? "Discovery Server" : "mDNS"));
  entries.push_back(separator_entry());
  // Refresh is built with closes = false, so the menu stays open after the request.
  entries.push_back(button_entry("🔄 Refresh Sources", kRefreshSources, {}, false));
  entries.push_back(button_entry("🗑 Clear All Sources", kClearAllSources));
  entries.push_back(separator_entry());
  // With sources present nothing is added here, leaving the two separators next to each other.
  if (!any_source) entries.push_back(label_entry("No NDI® sources found"));
  entries.push_back(separator_entry());
  entries.push_back(button_entry("⚙ Discovery Server Config", kDiscoveryConfig));
  return entries;
}

std::string layout_caption(const std::string& name, std::size_t boxes, const std::string& current) {
  // Example: layout_caption("Quad", 4, "Quad") gives "* Quad (4 viewers)"; any other current name
  // gives "  Quad (4 viewers)", so captions line up.
  return (name == current ? "* " : "  ") + name + " (" + std::to_string(boxes) + " viewers)";
}

LayoutChoices layout_choices(std::vector<config::CustomLayout> builtin, std::vector<config::CustomLayout> custom) {
  // Exact string equality: a custom layout named like a built-in one is dropped, while a name that
  // differs only in case is kept.
  std::erase_if(custom, [&](const config::CustomLayout& layout) {
    return std::any_of(builtin.begin(), builtin.end(), [&](const config::CustomLayout& b) { return b.name == layout.name; });
  });
  return LayoutChoices{std::move(builtin), std::move(custom)};
}

std::vector<MenuEntry> layout_menu_entries(const LayoutChoices& choices, const std::string& current) {
  std::vector<MenuEntry> entries;
  // One counter across both loops, so custom entries continue after the built-ins: with 3
  // built-ins and 2 customs the indices are 0 to 4, the customs at 3 and 4.
  std::size_t index = 0;
  const auto add = [&](const config::CustomLayout& layout) {
    MenuEntry e = button_entry(layout_caption(layout.name, layout.boxes.size(), current), kChooseLayout);
    e.index = index++;
    entries.push_back(std::move(e));
  };
  for (const config::CustomLayout& layout : choices.builtin) add(layout);
  // The custom heading appears only when at least one custom layout is left after layout_choices.
  if (!choices.custom.empty()) {
    entries.push_back(separator_entry());
    entries.push_back(weak_label_entry("Custom Layouts:"));
    entries.push_back(separator_entry());
    for (const config::CustomLayout& layout : choices.custom) add(layout);
  }
  entries.push_back(separator_entry());
  entries.push_back(button_entry("🗄 Manage Custom Layouts", kManageLayouts));
  return entries;
}

void perform_sources_action(core::MultiviewerApp& engine, bool& discovery_dialog_open, int action) {
  switch (action) {
    case kRefreshSources:
      engine.request_source_refresh();
      break;
    case kClearAllSources:
      show_if_failed(engine, engine.unassign_all_sources());
      break;
    case kDiscoveryConfig:
      discovery_dialog_open = true;
      break;
    default:
      break;
  }
}

void choose_layout(core::MultiviewerApp& engine, const std::string& name) {
  show_if_failed(engine, engine.choose_layout(name));
}

void open_manage_layouts(designer::ManageLayoutsUi& manage_layouts, const designer::LayoutStorage& storage) {
  manage_layouts.show(storage);
}

void sources_menu(core::MultiviewerApp& engine, bool& discovery_dialog_open) {
  const bool any_source = std::any_of(engine.source_slots.begin(), engine.source_slots.end(),
                                      [](const auto& slot) { return slot.has_value(); });
  const auto clicked = draw_menu_entries(sources_menu_entries(engine.discovery_server_configured, any_source));
  if (clicked) perform_sources_action(engine, discovery_dialog_open, clicked->action);
}

void layout_menu(core::MultiviewerApp& engine, designer::ManageLayoutsUi& manage_layouts,
                 const designer::LayoutStorage& storage) {
  auto custom = config::MultiviewerConfig::load_custom_layouts_from_dir(engine.database);
  // A failed load is logged and the menu falls back to the built-in layouts alone.
  if (!custom) log_line("[Multiviewer] " + custom.error());
  const LayoutChoices choices = layout_choices(config::MultiviewerConfig::load_default_layouts(),
                                               custom ? std::move(custom).value() : std::vector<config::CustomLayout>{});
  const auto clicked = draw_menu_entries(layout_menu_entries(choices, engine.config.layout.name()));
  if (!clicked) return;
  // The Manage entry keeps the default index 0, so the action must be checked before the index is
  // read as a layout position.
  if (clicked->action == kManageLayouts) {
    open_manage_layouts(manage_layouts, storage);
    return;
  }
  const std::size_t i = clicked->index;
  const config::CustomLayout& chosen =
      i < choices.builtin.size() ? choices.builtin[i] : choices.custom[i - choices.builtin.size()];
  choose_layout(engine, chosen.name);
}

}  // namespace ovrex::window
