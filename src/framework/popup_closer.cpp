#include "framework/popup_closer.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace ovrex::framework {
namespace {

bool is_modal(const ImGuiPopupData& popup) {
  return popup.Window && (popup.Window->Flags & ImGuiWindowFlags_Modal) != 0;
}

// How many popups, from the bottom of the stack, stay open when the ones above the topmost modal
// popup close.
int popups_kept() {
  const ImVector<ImGuiPopupData>& stack = GImGui->OpenPopupStack;
  int kept = stack.Size;
  while (kept > 0 && !is_modal(stack[kept - 1])) --kept;
  return kept;
}

}  // namespace

bool closable_popup_shown() {
  const ImVector<ImGuiPopupData>& stack = GImGui->OpenPopupStack;
  for (int i = popups_kept(); i < stack.Size; ++i) {
    if (stack[i].Window && stack[i].Window->Active) return true;
  }
  return false;
}

void close_popups() {
  const int kept = popups_kept();
  if (kept < GImGui->OpenPopupStack.Size) ImGui::ClosePopupToLevel(kept, true);
}

void PopupCloser::begin_frame(InputLog& input) {
  const bool escape = shown_ && input.consume_presses(Key::Escape) > 0;
  if (escape || input.focus_lost()) close_popups();
}

void PopupCloser::end_frame() { shown_ = closable_popup_shown(); }

}  // namespace ovrex::framework
