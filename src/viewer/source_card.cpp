/*
 * Draws one source entry with ImGui: an icon and bold name, a small "Fast" tag for local sources,
 * the URL, and a connect button. Clicking the button writes the entry's index into `pick`.
 */
#include "viewer/source_card.h"

#include <string>

#include <imgui.h>

#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::viewer {

void source_card(bool local, const ndi::NdiSource& source, std::size_t index, std::optional<std::size_t>& pick) {
  framework::widgets::label(local ? "🏠" : "🌐");
  ImGui::SameLine();
  framework::widgets::strong_label(source.name);
  if (local) {
    ImGui::SameLine();
    ImFont* small = nullptr;
    if (auto* shell = framework::current_shell()) small = shell->fonts().get(framework::FontFamily::Proportional, 9.0f);
    // The small font is pushed only when the shell supplied one, and popped under the same test so
    // pushes and pops stay paired.
    if (small) ImGui::PushFont(small);
    framework::widgets::label("⚡ Fast");
    if (small) ImGui::PopFont();
  }
  framework::widgets::label("URL: " + source.url);
  const std::string n = std::to_string(index + 1);
  const std::string caption = local ? "🚀 Connect to Source " + n + " (Local)" : "📡 Connect to Source " + n + " (Network)";
  if (framework::widgets::button(caption)) pick = index;
}

}  // namespace ovrex::viewer
