/*
 * Constructs MenuEntry values and draws a list of them with ImGui inside an open drop-down. It
 * returns a copy of the clicked entry, and the menu's owner dispatches on its action and index.
 */
#include "window/menu_model.h"

#include <imgui.h>

#include "framework/theme.h"
#include "framework/widgets.h"
#include "window/window_widgets.h"

namespace ovrex::window {

MenuEntry button_entry(std::string caption, int action, std::string shortcut, bool closes) {
  MenuEntry e;
  e.caption = std::move(caption);
  e.shortcut = std::move(shortcut);
  e.action = action;
  e.closes = closes;
  return e;
}

MenuEntry label_entry(std::string caption) {
  MenuEntry e;
  e.kind = EntryKind::Label;
  e.caption = std::move(caption);
  return e;
}

MenuEntry weak_label_entry(std::string caption) {
  MenuEntry e = label_entry(std::move(caption));
  e.kind = EntryKind::WeakLabel;
  return e;
}

MenuEntry separator_entry() {
  MenuEntry e;
  e.kind = EntryKind::Separator;
  return e;
}

std::optional<MenuEntry> draw_menu_entries(const std::vector<MenuEntry>& entries, bool dark) {
  std::optional<MenuEntry> clicked;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    // Scoping each entry by its position keeps the ImGui IDs distinct when captions repeat, such
    // as several separators or layouts with the same caption; it is paired with the PopID below.
    ImGui::PushID(static_cast<int>(i));
    switch (e.kind) {
      case EntryKind::Separator:
        ImGui::Separator();
        break;
      case EntryKind::Label:
        framework::widgets::label(e.caption);
        break;
      case EntryKind::WeakLabel: {
        const auto c = framework::theme::active_scheme().weak_text();
        // The scheme's weak text color is packed into the toolkit's RGBA form and applies to this
        // label only.
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c.r, c.g, c.b, c.a));
        framework::widgets::label(e.caption);
        ImGui::PopStyleColor();
        break;
      }
      case EntryKind::ThemeToggle:
        if (framework::theme::theme_toggle_button(dark)) {
          clicked = e;
          // The theme button is not drawn through menu_entry, so the drop-down is closed here
          // explicitly.
          ImGui::CloseCurrentPopup();
        }
        break;
      case EntryKind::Button:
        // menu_entry applies the enabled state and the closes flag itself.
        if (menu_entry(e.caption, e.shortcut, e.enabled, e.closes)) clicked = e;
        break;
    }
    ImGui::PopID();
  }
  // When more than one entry reports a click in one frame, the later one is returned.
  return clicked;
}

}  // namespace ovrex::window
