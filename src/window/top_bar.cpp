#include "window/top_bar.h"

#include <imgui.h>

#include "window/frame_rules.h"
#include "window/window_widgets.h"

namespace ovrex::window {

void draw_top_bar(core::MultiviewerApp& app, Clock::time_point now, const std::function<void()>& menus) {
  // The notice's row and its rule are there with or without a notice, so the panels below keep
  // their place when one comes or goes.
  const std::optional<int> alpha = notice_step(app.launchpad_status, app.launchpad_status_until, now);
  // Premultiplied (255, 180, 0) at alpha a, the colour components not scaled: as an unmultiplied
  // colour for the toolkit the components stay and only the alpha is given.
  notice_row(alpha ? &*app.launchpad_status : nullptr, IM_COL32(255, 180, 0, alpha.value_or(0)));
  ImGui::Separator();
  // The menu bar row: a child area holding only the toolkit's menu bar, default settings.
  constexpr ImGuiWindowFlags kRow = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
  ImGui::BeginChild("menu_bar_row", ImVec2(0, ImGui::GetFrameHeight()), false, kRow);
  if (ImGui::BeginMenuBar()) {
    menus();
    ImGui::EndMenuBar();
  }
  ImGui::EndChild();
}

}  // namespace ovrex::window
