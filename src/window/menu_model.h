#pragma once
// A drop-down menu as a list of entries, built by a pure function of the state it shows and drawn
// by one routine; the menu's owner performs the action of the entry that was clicked.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ovrex::window {

enum class EntryKind { Button, Label, WeakLabel, Separator, ThemeToggle };

struct MenuEntry {
  EntryKind kind = EntryKind::Button;
  std::string caption;
  std::string shortcut;  // hint at the right end ("Ctrl+P"); empty: none
  bool enabled = true;
  bool closes = true;  // a click closes the menu
  int action = 0;      // the owner's action code
  std::size_t index = 0;  // the action's argument (a list position)
  bool operator==(const MenuEntry&) const = default;
};

MenuEntry button_entry(std::string caption, int action, std::string shortcut = {}, bool closes = true);
MenuEntry label_entry(std::string caption);
MenuEntry weak_label_entry(std::string caption);
MenuEntry separator_entry();

// Draws the entries inside the open drop-down; the clicked entry, if any. A ThemeToggle entry is
// the framework's theme button (its caption follows `dark`).
std::optional<MenuEntry> draw_menu_entries(const std::vector<MenuEntry>& entries, bool dark = true);

}  // namespace ovrex::window
