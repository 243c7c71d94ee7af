/*
 * Draws the launchpad enable switch as a pill over an invisible button and slides its knob.
 * animate_bool advances a per-id linear progress by the elapsed time over kSwitchAnimationSeconds,
 * cubic_ease_out shapes it, and the switch maps the eased value to the knob's x between the pill's
 * rounded ends. While the progress has not reached its target the switch asks the shell for
 * another repaint, so the motion goes on without input.
 */
#include "window/enable_switch.h"

#include <imgui.h>

#include <algorithm>

#include "framework/shell.h"

namespace ovrex::window {

float cubic_ease_out(float t) {
  // Clamping keeps out-of-range input at the ends; e.g. t 0.5 gives u 0.5 and 1 - 0.125 = 0.875.
  const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}

float AnimationStore::animate_bool(std::uint32_t id, bool value, double now, bool* animating) {
  const float target = value ? 1.0f : 0.0f;
  auto [it, inserted] = entries.try_emplace(id, Entry{target, now});
  Entry& e = it->second;
  if (!inserted) {
    // A clock that went backwards gives no step. E.g. 1/24 s after the last update the step is
    // half the full travel, since the full travel takes 1/12 s.
    const double dt = std::max(0.0, now - e.updated_at);
    const float step = static_cast<float>(dt / kSwitchAnimationSeconds);
    // Moves towards the target by at most the step, never past it.
    e.progress = e.progress < target ? std::min(target, e.progress + step) : std::max(target, e.progress - step);
    e.updated_at = now;
  }
  if (animating) *animating = e.progress != target;
  return cubic_ease_out(e.progress);
}

bool enable_switch(const char* id, bool enabled, AnimationStore& store) {
  const float h = ImGui::GetFrameHeight();
  const ImVec2 size(2 * h, h);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImGuiID widget_id = ImGui::GetID(id);
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool shown = clicked ? !enabled : enabled;  // a click shows the new value at once
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();

  bool animating = false;
  const float t = store.animate_bool(widget_id, shown, ImGui::GetTime(), &animating);
  if (animating) {
    if (framework::ShellContext* shell = framework::current_shell()) shell->request_repaint();
  }

  // Hovered and held states grow the pill a little, as the toolkit's widgets do.
  const float expansion = held ? 1.0f : hovered ? 1.0f : 0.0f;
  const ImVec2 a(pos.x - expansion, pos.y - expansion);
  const ImVec2 b(pos.x + size.x + expansion, pos.y + size.y + expansion);
  const float half = (b.y - a.y) / 2;
  const float radius = std::min(half, 255.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 fill = shown ? IM_COL32(50, 160, 90, 255) : IM_COL32(70, 70, 70, 255);
  draw->AddRectFilled(a, b, fill, radius);
  const ImU32 stroke = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Border);
  draw->AddRect(a, b, stroke, radius, 0, 1.0f);
  // The knob centre runs from half a height inside the left end (t 0) to half a height inside the
  // right end (t 1), so it sits in the rounded caps.
  const float cx = (a.x + half) + t * ((b.x - half) - (a.x + half));
  draw->AddCircleFilled(ImVec2(cx, (a.y + b.y) / 2), 0.75f * half, IM_COL32(255, 255, 255, 255));
  return clicked;
}

}  // namespace ovrex::window
