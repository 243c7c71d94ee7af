/*
 * Edits the Caption / UMD template of the source shown in one viewer. open_caption_editor loads
 * the stored template and sets caption_editor_viewer, and show_caption_window draws the window
 * each frame while that is set. In the body, variable buttons append to the text, the text field
 * grows through a resize callback, and a preview resolves the template with the viewer's live
 * tally, resolution and frame rate. OK and Clear edit a copy of app.config's source_captions and
 * store the copy; all three buttons clear caption_editor_viewer, which closes the window.
 * caption_focus_pending and caption_caret carry focus and caret requests from one frame to the
 * next.
 */
#include "window/caption_editor.h"

#include <algorithm>

#include <imgui.h>

#include "common/log.h"
#include "framework/dialog_window.h"
#include "framework/shell.h"
#include "framework/widgets.h"
#include "output/caption.h"
#include "window/launchpad_activation.h"

namespace ovrex::window {
namespace {

// Input made only of whitespace gives an empty string, which caption_ok treats as removing the
// caption.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// The template field's callback: the string grows with the text, and a pending caret position
// is applied (the selection dropped) in the first frame the field is edited.
struct CaptionField {
  std::string* text;
  std::optional<std::size_t>* caret;
};

// On a resize event, ImGui needs a larger buffer: the string is resized to the new text length and
// its storage is handed back as the buffer.
int caption_field_callback(ImGuiInputTextCallbackData* data) {
  auto* field = static_cast<CaptionField*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    field->text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = field->text->data();
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && field->caret->has_value()) {
    // The pending caret is clamped to the text length, any selection is collapsed onto it, and it
    // is then cleared so it is applied only once.
    const int at = static_cast<int>(std::min<std::size_t>(**field->caret, static_cast<std::size_t>(data->BufTextLen)));
    data->CursorPos = at;
    data->SelectionStart = at;
    data->SelectionEnd = at;
    field->caret->reset();
  }
  return 0;
}

}  // namespace

// Without a source, or with no stored caption for it, the editor opens with empty text. Focus is
// requested so typing can start at once.
void open_caption_editor(CaptionEditorState& state, std::size_t v, std::optional<std::string> source,
                         const std::map<std::string, std::string>& captions) {
  state.caption_text.clear();
  if (source) {
    const auto it = captions.find(*source);
    if (it != captions.end()) state.caption_text = it->second;
  }
  state.caption_source = std::move(source);
  state.caption_editor_viewer = v;
  state.caption_focus_pending = true;
  state.caption_caret.reset();
}

void insert_caption_variable(CaptionEditorState& state, std::string_view variable) {
  state.caption_text += variable;
  state.caption_focus_pending = true;
  // The caret goes to the end of the text, just after the inserted variable, once the field next
  // runs its callback.
  state.caption_caret = state.caption_text.size();
}

bool caption_ok(CaptionEditorState& state, std::map<std::string, std::string>& captions) {
  // Cleared first, so the window closes even when there is no source and nothing is stored.
  state.caption_editor_viewer.reset();
  if (!state.caption_source) return false;
  std::string text = trimmed(state.caption_text);
  if (text.empty()) {
    captions.erase(*state.caption_source);
  } else {
    // For a given source, the trimmed template replaces any earlier one.
    captions[*state.caption_source] = std::move(text);
  }
  return true;
}

bool caption_clear(CaptionEditorState& state, std::map<std::string, std::string>& captions) {
  state.caption_editor_viewer.reset();
  if (!state.caption_source) return false;
  captions.erase(*state.caption_source);
  return true;
}

void caption_cancel(CaptionEditorState& state) { state.caption_editor_viewer.reset(); }

// Viewers are counted from 0 but shown from 1: v = 0 gives "Viewer 1".
std::string caption_window_title(std::size_t v) { return "Caption / UMD — Viewer " + std::to_string(v + 1); }

void caption_editor_body(core::MultiviewerApp& app, CaptionEditorState& state, std::size_t v) {
  framework::widgets::label("Enter a Caption / UMD template. Use variables for dynamic text:");
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  // The right edge is in screen coordinates, the same space as GetItemRectMax.
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  for (std::size_t i = 0; i < kCaptionVariables.size(); ++i) {
    const std::string caption(kCaptionVariables[i]);
    if (i > 0) {
      // Wrap when the next button would pass the right edge.
      const float next_x = ImGui::GetItemRectMax().x + 4 + ImGui::CalcTextSize(caption.c_str()).x +
                           ImGui::GetStyle().FramePadding.x * 2;
      if (next_x < right_edge) ImGui::SameLine();
    }
    if (ImGui::Button(caption.c_str())) insert_caption_variable(state, kCaptionVariables[i]);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to insert");
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 4));
  // Focus is asked for every frame until the field reports it has focus or is active.
  if (state.caption_focus_pending) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-1);
  CaptionField field{&state.caption_text, &state.caption_caret};
  ImGui::InputText("##caption_text", state.caption_text.data(), state.caption_text.capacity() + 1,
                   ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, caption_field_callback,
                   &field);
  if (state.caption_focus_pending) {
    if (ImGui::IsItemFocused() || ImGui::IsItemActive()) {
      state.caption_focus_pending = false;
    } else if (framework::ShellContext* shell = framework::current_shell()) {
      shell->request_repaint();
    }
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (!state.caption_text.empty()) {
    const std::optional<std::string> source = app.viewer_source_name(v);
    ndi::TallyState tally = ndi::TallyState::None;
    std::optional<output::Resolution> resolution;
    float fps = 0;
    // An index beyond the viewer list leaves the preview with no tally, no resolution and 0 fps.
    if (v < app.viewers.size()) {
      const core::MultiviewerViewer& viewer = app.viewers[v];
      if (viewer.tally && viewer.shared_source) tally = viewer.tally->load();
      if (viewer.frame_info) {
        // Negative frame sizes are shown as 0.
        resolution = output::Resolution{static_cast<std::uint32_t>(std::max(viewer.frame_info->xres, 0)),
                                        static_cast<std::uint32_t>(std::max(viewer.frame_info->yres, 0))};
      }
      fps = viewer.estimated_fps;
    }
    std::optional<std::string_view> name;
    if (source) name = *source;
    const std::string preview = output::resolve_caption(state.caption_text, v, name, tally, resolution, fps);
    framework::widgets::label("Preview:");
    ImGui::SameLine();
    framework::widgets::strong_label(preview);
    ImGui::Dummy(ImVec2(0, 4));
  }
  framework::dialog_footer();
  if (ImGui::Button("OK")) {
    // The copy is stored only when caption_ok finds a source; otherwise only the window closes.
    config::MultiviewerConfig next = app.config;
    if (caption_ok(state, next.source_captions)) show_if_failed(app, app.store_config(std::move(next)));
  }
  ImGui::SameLine();
  if (ImGui::Button("Clear")) {
    config::MultiviewerConfig next = app.config;
    if (caption_clear(state, next.source_captions)) show_if_failed(app, app.store_config(std::move(next)));
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) caption_cancel(state);
}

void show_caption_window(core::MultiviewerApp& app, CaptionEditorState& state) {
  if (!state.caption_editor_viewer) return;
  const std::size_t v = *state.caption_editor_viewer;
  bool open = true;
  {
    // The fixed ID after "###" keeps one window while its title follows the viewer number.
    framework::DialogWindow dialog(framework::display_text(caption_window_title(v)) + "###caption_editor", &open,
                                   {.width = 400.0f});
    if (dialog.shown()) caption_editor_body(app, state, v);
  }
  // The close control ends editing the same way Cancel does.
  if (!open) state.caption_editor_viewer.reset();
}

}  // namespace ovrex::window
