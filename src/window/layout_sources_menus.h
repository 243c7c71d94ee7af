#pragma once
// The Sources and Layout menus of the menu bar: their entries (pure) and what a click does.

#include <optional>
#include <string>
#include <vector>

#include "config/custom_layout.h"
#include "core/multiviewer_app.h"
#include "designer/layout_storage.h"
#include "designer/manage_layouts.h"
#include "window/menu_model.h"

namespace ovrex::window {

enum SourcesAction { kRefreshSources = 1, kClearAllSources, kDiscoveryConfig };
enum LayoutAction { kChooseLayout = 1, kManageLayouts };

// uses_discovery_server: the first line's choice; any_source: a slot of the numbered list holds
// a source (otherwise "No NDI® sources found" sits between the two separators).
std::vector<MenuEntry> sources_menu_entries(bool uses_discovery_server, bool any_source);

// "* {} ({} viewers)" for the current layout, "  {} ({} viewers)" for the others.
std::string layout_caption(const std::string& name, std::size_t boxes, const std::string& current);

// The layouts the menu lists: the built-in ones, and the custom ones not named exactly like a
// built-in one (names compared case-sensitively).
struct LayoutChoices {
  std::vector<config::CustomLayout> builtin;
  std::vector<config::CustomLayout> custom;
};
LayoutChoices layout_choices(std::vector<config::CustomLayout> builtin, std::vector<config::CustomLayout> custom);
// Layout buttons carry the position in builtin followed by custom as their index.
std::vector<MenuEntry> layout_menu_entries(const LayoutChoices& choices, const std::string& current);

void perform_sources_action(core::MultiviewerApp& engine, bool& discovery_dialog_open, int action);
// A layout button: the active launchpad's sources are saved, then the layout is shown (and
// stored); the layout shown already changes nothing.
void choose_layout(core::MultiviewerApp& engine, const std::string& name);
// "🗄 Manage Custom Layouts": the dialog opens with its list focused and read again.
void open_manage_layouts(designer::ManageLayoutsUi& manage_layouts, const designer::LayoutStorage& storage);

// The menus' contents, drawn inside their open drop-downs.
void sources_menu(core::MultiviewerApp& engine, bool& discovery_dialog_open);
void layout_menu(core::MultiviewerApp& engine, designer::ManageLayoutsUi& manage_layouts,
                 const designer::LayoutStorage& storage);

}  // namespace ovrex::window
