/*
 * Finds a toolkit window by exact name, or else the first whose name contains the text, and
 * measures how far its widest item reached past its content region.
 */
#include "support/window_fit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>

namespace ovrex::test {

float content_overflow(std::string_view name) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* window : GImGui->Windows) {
    const std::string_view window_name(window->Name);
    if (window_name == name) {
      found = window;
      break;
    }
    if (!found && window_name.find(name) != std::string_view::npos) found = window;
  }
  if (!found) return std::numeric_limits<float>::infinity();
  return found->DC.CursorMaxPos.x - found->ContentRegionRect.Max.x;
}

}  // namespace ovrex::test
