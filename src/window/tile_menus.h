#pragma once
// The viewer tile's context menus (with and without a picture) and the source-slot menu inside
// them: pure models of their entries (tested as tables) and the functions that draw them inside
// an open popup and write the chosen ViewerAction. Main thread only; no state.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/source_slots.h"
#include "window/viewer_action.h"

namespace ovrex::window {

// ---- Source-slot menu ----
// "[n] name", "* [n] name" for the viewer's current slot, with " (offline)" when not online.
std::string slot_entry_text(std::size_t slot, const core::SourceSlot& entry, bool current);
// "[n] (empty)" of a removed slot.
std::string empty_slot_text(std::size_t slot);

// Slots of one host, in slot order, in the order their hosts first appear.
struct HostGroup {
  std::string host;
  std::vector<std::size_t> slots;
  bool operator==(const HostGroup&) const = default;
};
std::vector<HostGroup> host_groups(const core::SourceSlots& slots);

struct SlotEntry {
  std::size_t slot = 0;
  std::string text;
  bool enabled = false;  // online
  bool operator==(const SlotEntry&) const = default;
};
// One line of the source-slot menu: a removed slot (disabled text), a direct entry, or the
// submenu of a host with several sources (placed where its first slot would be).
struct SlotMenuItem {
  enum class Kind { Empty, Entry, Group } kind = Kind::Entry;
  std::string text;                // Empty: the disabled text; Group: the submenu's title
  SlotEntry entry;                 // Entry
  std::vector<SlotEntry> members;  // Group
  bool operator==(const SlotMenuItem&) const = default;
};
std::vector<SlotMenuItem> slot_menu_items(const core::SourceSlots& slots, std::optional<std::size_t> current);

// ---- Tile menus ----
struct TileMenuInput {
  std::size_t viewer = 0;
  std::optional<ndi::NdiBandwidth> quality;  // none: the global setting
  const core::SourceSlots* slots = nullptr;
  std::optional<std::size_t> current_slot;
  bool with_picture = false;  // the menu with the caption entry
  const std::map<std::string, std::string>* captions = nullptr;
};

struct TileMenuEntry {
  enum class Kind { Label, Separator, Selectable, Button, SlotMenu } kind = Kind::Label;
  std::string text;
  bool selected = false;  // Selectable
  ViewerAction action;    // Selectable, Button
  bool operator==(const TileMenuEntry&) const = default;
};
// The entries of the tile's menu in order.
std::vector<TileMenuEntry> tile_menu_entries(const TileMenuInput& in);

// True when at least one slot entry is present.
bool any_slot_present(const core::SourceSlots& slots);

// Draw inside an open popup; a chosen entry writes `action` and closes the menu.
void draw_tile_menu(const TileMenuInput& in, ViewerAction& action);
void render_source_slot_menu(const core::SourceSlots& slots, std::size_t viewer, std::optional<std::size_t> current,
                             ViewerAction& action);

}  // namespace ovrex::window
