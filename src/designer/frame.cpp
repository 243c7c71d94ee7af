// The designer window's frame: keyboard commands, the menu bar, the four panels, the dialogs and
// the Manage Custom Layouts dialog, in that order.
#include <imgui.h>
#include <imgui_internal.h>

#include "designer/designer_app.h"
#include "designer/frame_rules.h"
#include "framework/layout.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::designer {

namespace widgets = framework::widgets;
using framework::Key;
using framework::Modifiers;

// Each frame reads the keyboard first, then draws the menu bar and panels, then handles Delete and
// the clipboard, then the dialogs; Delete and the clipboard come after the panels so that
// text_field_focused sees a field activated while they were drawn.
void MVDesignerApp::ui(framework::ShellContext& shell) {
  handle_shortcuts();
  handle_tab_and_arrows();
  handle_digits();

  render_menu_bar();
  framework::PanelLayout panels(ImGui::GetFrameHeight());
  // The side panels open wide enough for their widest button or fixed label.
  panels.left_panel("designer_presets", framework::side_panel_width(150, presets_panel_content_width()), 96,
                    [&] { render_presets_panel(); });
  panels.right_panel("designer_properties", framework::side_panel_width(200, properties_panel_content_width()), 96,
                     [&] { render_properties(); });
  panels.central_panel("designer_canvas", [&] {
    ImGui::TextUnformatted("Canvas (16:9)");
    ImGui::Separator();
    render_canvas();
  });

  handle_delete_and_clipboard();

  if (show_save_as) render_save_as_dialog();
  // The name field's id is forgotten once Save As is closed, so text_field_focused cannot later
  // take another widget with the same id for that field.
  if (!show_save_as) save_as_name_id.reset();
  if (show_load_dialog) render_load_dialog();
  if (show_unsaved_dialog) render_unsaved_dialog();
  if (pending_delete) render_delete_dialog();

  take_logo_choice();
  // The Manage dialog runs every frame a file dialog exists, even while its window is closed, so
  // it can still collect a file answer; with no protected name, its Delete button is enabled for
  // any selected layout.
  if (file_dialog) manage_layouts.ui(ManageLayoutsHost{storage, *file_dialog, std::nullopt});
  take_manage_results();

  if (quit_now) shell.close();
}

// Returns whether request_quit set quit_now, which tells the shell whether it may close the window
// now.
bool MVDesignerApp::close_requested(framework::ShellContext&) {
  request_quit();
  return quit_now;
}

bool MVDesignerApp::text_field_focused() const {
  const ImGuiID active = ImGui::GetActiveID();
  // The zero test keeps "nothing active" from matching a field id that is still 0.
  if (active != 0 && (active == tz_filter_id || active == save_as_name_id)) return true;
  // Any other field being typed into (a name field of the Manage dialog, a number typed into a
  // properties field) keeps its digits and Backspace too.
  return ImGui::GetIO().WantTextInput;
}

// Each loop consumes every queued press of its shortcut, so two presses of Cmd+S in one frame call
// open_save_as twice and leave none for other handlers.
void MVDesignerApp::handle_shortcuts() {
  framework::ShellContext* shell = framework::current_shell();
  if (!shell) return;
  framework::InputLog& input = shell->input();
  while (input.consume_key(Modifiers::cmd(), Key::S)) open_save_as();
  while (input.consume_key(Modifiers::cmd(), Key::O)) request_load();
  while (input.consume_key(Modifiers::cmd(), Key::N)) request_new();
  while (input.consume_key(Modifiers::cmd(), Key::Q)) request_quit();
}

void MVDesignerApp::handle_tab_and_arrows() {
  framework::ShellContext* shell = framework::current_shell();
  if (!shell) return;
  const framework::InputLog& input = shell->input();
  const Modifiers held = input.modifiers();
  // Tab and the unmodified arrows belong to the canvas only while it has focus and no ImGui widget
  // claims the keyboard.
  const bool canvas_keys = canvas_focused && !ImGui::GetIO().WantCaptureKeyboard;

  if (canvas_keys && input.key_pressed(Key::Tab)) {
    // Tab replaces the whole selection with one box: with 5 boxes and {1, 3} selected, Tab selects
    // 4 and Shift+Tab selects 0.
    if (auto target = tab_target(layout.boxes.size(), selected, held.shift)) selected = {*target};
  }

  const ArrowPresses presses{input.key_pressed(Key::ArrowLeft), input.key_pressed(Key::ArrowRight),
                             input.key_pressed(Key::ArrowUp), input.key_pressed(Key::ArrowDown)};
  if (!presses.any() || selected.empty()) return;
  // Without canvas focus only Shift+arrow yields a step, so arrows typed into fields leave the
  // boxes alone unless Shift is held.
  const auto step = arrow_step(canvas_keys, held.shift, held.option());
  if (!step) return;
  // A press against the canvas edge changes nothing and leaves dirty untouched.
  if (move_boxes(layout.boxes, selected, presses, *step)) dirty = true;
}

void MVDesignerApp::handle_digits() {
  framework::ShellContext* shell = framework::current_shell();
  // Digits typed into a text field stay there instead of adding widgets.
  if (!shell || text_field_focused()) return;
  const framework::InputLog& input = shell->input();
  static constexpr Key kDigits[9] = {Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5,
                                     Key::Num6, Key::Num7, Key::Num8, Key::Num9};
  for (int d = 0; d < 9; ++d) {
    if (!input.key_pressed(kDigits[d])) continue;
    // Keys 1 to 6 (d 0 to 5) add a viewer with that preset index, 7 a clock, 8 a clock with date
    // and 9 a studio clock; several digits pressed in one frame each add their widget.
    if (d < 6) add_viewer_with_preset(d);
    else if (d == 6) add_clock_widget();
    else if (d == 7) add_clock_date_widget();
    else add_studio_clock_widget();
    dirty = true;
  }
}

void MVDesignerApp::handle_delete_and_clipboard() {
  framework::ShellContext* shell = framework::current_shell();
  if (!shell || text_field_focused()) return;
  framework::InputLog& input = shell->input();
  // Every queued Backspace or Delete is consumed, but the selection is deleted once; the early
  // return above leaves these keys to a focused text field.
  bool remove = false;
  while (input.consume_key(Modifiers::none(), Key::Backspace)) remove = true;
  while (input.consume_key(Modifiers::none(), Key::Delete)) remove = true;
  if (remove && !selected.empty()) {
    delete_selected();
    ensure_unique_ndi_numbers();
  }
  if (input.has(framework::InputEvent::Kind::Copy)) copy_selection();
  if (input.has(framework::InputEvent::Kind::Cut)) cut_selection();
  if (input.has(framework::InputEvent::Kind::Paste)) paste_clipboard();
}

void MVDesignerApp::copy_selection() {
  if (selected.empty()) return;
  clipboard = copied_boxes(layout.boxes, selected);
}

void MVDesignerApp::cut_selection() {
  if (selected.empty()) return;
  clipboard = copied_boxes(layout.boxes, selected);
  delete_selected();
  dirty = true;
}

void MVDesignerApp::paste_clipboard() {
  if (clipboard.empty()) return;
  // The pasted boxes replace the old selection, so a following arrow press moves only them.
  selected.clear();
  const PasteResult pasted = paste_boxes(layout.boxes, clipboard, next_clock_letter);
  selected.insert(pasted.appended.begin(), pasted.appended.end());
  ensure_unique_ndi_numbers();
  // The status line changes only when viewer boxes were dropped; a paste without drops leaves the
  // previous message.
  if (pasted.skipped > 0) status = paste_limit_status(pasted.skipped);
  if (!pasted.appended.empty()) dirty = true;
}

void MVDesignerApp::render_menu_bar() {
  // When BeginMainMenuBar returns false there is no bar this frame, and EndMainMenuBar must not be
  // called.
  if (!ImGui::BeginMainMenuBar()) return;
  if (ImGui::BeginMenu("File")) {
    auto item = [](const char* caption, const char* shortcut) {
      return ImGui::MenuItem(framework::display_text(caption).c_str(), shortcut);
    };
    if (item("🆕 New Layout", "Ctrl+N")) request_new();
    ImGui::Separator();
    if (item("💾 Save Layout", "Ctrl+S")) open_save_as();
    if (item("📁 Load Layout", "Ctrl+O")) request_load();
    ImGui::Separator();
    if (item("🚪 Quit", "Ctrl+Q")) request_quit();
    ImGui::EndMenu();
  }
  // show reloads the layout list each time the dialog is opened, so changes stored by the other
  // process appear.
  if (widgets::button("🗄 Manage Custom Layouts")) manage_layouts.show(storage);
  ImGui::Separator();
  widgets::label("Layout:");
  widgets::strong_label(layout.name);
  // status persists across frames until something replaces it.
  if (status) {
    ImGui::Separator();
    widgets::label(*status);
  }
  ImGui::EndMainMenuBar();
}

}  // namespace ovrex::designer
