/*
 * Builds the captions of the preferences window's tab buttons and draws its body in one frame.
 * Each caption is an optional icon glyph from icon_code_point followed by the label. The caller's
 * references carry the selection, the open flag and the changed flag from one frame to the next.
 */
#include "framework/settings.h"

#include <imgui.h>

#include "common/utf8.h"
#include "framework/dialog_window.h"
#include "framework/layout.h"
#include "framework/widgets.h"

namespace ovrex::framework {

// Only these six indices map to code points; every other index gives none, and tab_caption then
// shows the label alone.
std::optional<char32_t> icon_code_point(std::uint32_t icon_index) {
  switch (icon_index) {
    case 372: return 0xE307;
    case 468: return 0xE074;
    case 1080: return 0xE894;
    case 1256: return 0xEF5B;
    case 2110: return 0xE04B;
    case 2147: return 0xE050;
    default: return std::nullopt;
  }
}

std::string tab_caption(const SettingsTab& tab) {
  std::string caption;
  if (auto code = icon_code_point(tab.icon())) {
    append_utf8(caption, *code);
    caption += "  ";
  }
  caption += tab.label();
  return caption;
}

void settings_window_body(std::span<const std::unique_ptr<SettingsTab>> tabs, std::size_t& selected, bool& open,
                          bool& changed, ShellContext& shell) {
  WrapRow row;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const std::string caption = tab_caption(*tabs[i]);
    // Scopes each button's id by its position, so two tabs with the same caption stay separate
    // buttons.
    ImGui::PushID(static_cast<int>(i));
    row.next(button_width(caption));
    // Clicking the tab that is already selected leaves `selected` as it is.
    if (widgets::selectable_button(caption, i == selected) && i != selected) selected = i;
    ImGui::PopID();
  }
  ImGui::Separator();
  // An index past the end, for example after the tab list shrank, draws no body and leaves
  // `changed` untouched.
  if (selected < tabs.size() && tabs[selected]->ui(shell)) changed = true;
  dialog_footer();
  ImGui::Separator();
  if (widgets::button("Close")) open = false;
}

}  // namespace ovrex::framework
