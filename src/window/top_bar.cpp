#include "window/top_bar.h"

#include <imgui.h>

#include "framework/widgets.h"
#include "window/frame_rules.h"

namespace ovrex::window {

void draw_top_bar(core::MultiviewerApp& app, Clock::time_point now, const std::function<void()>& menu_row) {
  if (const std::optional<int> alpha = notice_step(app.launchpad_status, app.launchpad_status_until, now)) {
    // Premultiplied (255, 180, 0) at alpha a, the colour components not scaled: as an
    // unmultiplied colour for the toolkit the components stay and only the alpha is given.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 180, 0, *alpha));
    framework::widgets::label(*app.launchpad_status);
    ImGui::PopStyleColor();
    ImGui::Separator();
  }
  // The menu bar row.
  if (menu_row) {
    menu_row();
    return;
  }
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight()));
  ImGui::EndGroup();
}

}  // namespace ovrex::window
