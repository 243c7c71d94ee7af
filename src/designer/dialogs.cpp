// The designer's own dialogs ("Save Layout As", "Load Custom Layout", "Unsaved Changes",
// "Delete Layout") and the request rule that puts New, Load and Quit behind the unsaved-changes
// question.
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "common/utf8.h"
#include "designer/designer_app.h"
#include "framework/dialog_window.h"
#include "framework/layout.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::designer {

namespace widgets = framework::widgets;
using Kind = PendingAction::Kind;

namespace {

constexpr const char* kBuiltInNameRefusal = "Cannot create a layout with a built-in name; choose a different name.";

// Centred on the window, fixed there, inside it with its buttons in view.
framework::DialogOptions dialog_options() { return {.width = 420.0f, .fixed_centre = true}; }

// False when no shell is current.
bool key_pressed(framework::Key key) {
  framework::ShellContext* shell = framework::current_shell();
  return shell && shell->input().key_pressed(key);
}

// The width of a text in the current font.
float text_width(std::string_view text) {
  // Measures the text in the form the fonts draw it, not the raw bytes.
  const std::string shown = framework::display_text(text);
  return ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).x;
}

}  // namespace

// ---- Requests ----

void MVDesignerApp::request(PendingAction action) {
  // While the question is open, a further request replaces the action waiting behind it.
  if (dirty) {
    pending_action = std::move(action);
    show_unsaved_dialog = true;
    return;
  }
  carry_out(action);
}

void MVDesignerApp::carry_out(const PendingAction& action) {
  switch (action.kind) {
    // Load only opens the dialog; the layout is replaced later, when a row is chosen.
    case Kind::New:
      reset_to_new_layout();
      break;
    case Kind::Load:
      show_load_dialog = true;
      break;
    case Kind::Quit:
      quit_now = true;
      break;
    case Kind::LoadNamed:
      load_named(action.name);
      break;
    // A fresh layout under the new name is marked changed, so that name counts as unsaved until it
    // is stored.
    case Kind::CreateNamed:
      reset_to_new_layout();
      layout.name = action.name;
      dirty = true;
      break;
  }
}

void MVDesignerApp::open_save_as() {
  save_as_name = layout.name;
  show_save_as = true;
  // A field being edited shows its own copy of the text: let it go, so that it takes the focus
  // again with the name just set.
  if (ImGui::GetCurrentContext() && save_as_name_id && ImGui::GetActiveID() == *save_as_name_id)
    ImGui::ClearActiveID();
}

// Reads every stored layout again and takes the first with that exact name. A storage error or a
// missing name leaves the layout being edited untouched. On a match, every index into the old
// boxes is dropped.
void MVDesignerApp::load_named(const std::string& name) {
  auto layouts = storage.load_layouts();
  if (!layouts) {
    status = "✗ " + layouts.error();
    return;
  }
  for (config::CustomLayout& stored : layouts.value()) {
    if (stored.name != name) continue;
    layout = std::move(stored);
    selected.clear();
    dragging.reset();
    press_box.reset();
    logo_choice_box.reset();
    status = "☑ Loaded layout '" + name + "'";
    dirty = false;
    return;
  }
  status = "✗ Layout '" + name + "' not found";
}

void MVDesignerApp::take_manage_results() {
  // Both results are taken on each call. When the layout is changed, a second request in the same
  // call replaces the first as the waiting action; when it is not, both run in order.
  if (auto created = manage_layouts.take_created()) request(PendingAction::create_named(std::move(*created)));
  if (auto wanted = manage_layouts.take_load_request()) request(PendingAction::load_named(std::move(*wanted)));
}

// ---- Saving ----

bool MVDesignerApp::save_layout_now() {
  // On failure `dirty` stays set, so the work still counts as unsaved.
  const Status saved = storage.save_layout(layout);
  if (!saved) {
    status = "✗ Error saving: " + saved.error();
    return false;
  }
  status = "☑ Saved layout '" + layout.name + "'";
  dirty = false;
  return true;
}

bool MVDesignerApp::save_as(const std::string& typed_name) {
  // Surrounding Unicode whitespace is dropped: "  Studio A " becomes "Studio A".
  const std::string name(trim_unicode_whitespace(typed_name));
  if (name.empty()) return false;
  // Rows under a built-in name are listed nowhere: refuse instead of storing what cannot be found.
  if (storage.is_built_in_name(name)) {
    status = std::string("✗ Error saving: ") + kBuiltInNameRefusal;
    return false;
  }
  layout.name = name;
  save_layout_now();
  return true;
}

void MVDesignerApp::unsaved_save() {
  // A failed save keeps the question open: the waiting action would lose the work.
  if (!save_layout_now()) return;
  // After a successful save, carries on exactly as Discard does, running the waiting action.
  unsaved_discard();
}

void MVDesignerApp::unsaved_discard() {
  // The waiting action is taken out before it runs, so nothing of it is left behind afterwards.
  const std::optional<PendingAction> action = std::exchange(pending_action, std::nullopt);
  if (action) carry_out(*action);
  show_unsaved_dialog = false;
}

void MVDesignerApp::unsaved_cancel() {
  pending_action.reset();
  show_unsaved_dialog = false;
}

void MVDesignerApp::confirm_delete() {
  if (!pending_delete) return;
  const std::string name = *pending_delete;
  const Status deleted = storage.delete_layout(name);
  status = deleted ? "☑ Deleted layout '" + name + "'" : "✗ Error deleting: " + deleted.error();
  pending_delete.reset();
}

// ---- Drawing ----

void MVDesignerApp::render_save_as_dialog() {
  bool window_open = true, save = false, close = false;
  {
    framework::DialogWindow dialog("Save Layout As", &window_open, dialog_options());
    if (dialog.shown()) {
      widgets::label("Enter a name for this layout:");
      // The field edits a 256-byte copy; snprintf cuts a longer name to 255 bytes.
      char buffer[256];
      std::snprintf(buffer, sizeof buffer, "%s", save_as_name.c_str());
      const ImGuiID field = ImGui::GetID("##save_as_name");
      save_as_name_id = field;
      // Keyboard focus is pushed into the field on each frame until the field is active.
      if (ImGui::GetActiveID() != field) ImGui::SetKeyboardFocusHere();
      ImGui::InputTextWithHint("##save_as_name", "e.g. My Layout", buffer, sizeof buffer);
      save_as_name = buffer;
      // Enter and Escape act as Save and Cancel.
      if (key_pressed(framework::Key::Enter)) save = true;
      if (key_pressed(framework::Key::Escape)) close = true;
      dialog.footer();
      if (widgets::button("Save")) save = true;
      ImGui::SameLine();
      if (widgets::button("Cancel")) close = true;
    }
  }
  if (save && save_as(save_as_name)) close = true;
  // The dialog also closes through its own close control (window_open false). A blank or refused
  // name keeps it open.
  show_save_as = window_open && !close;
  if (!show_save_as) save_as_name_id.reset();
}

void MVDesignerApp::render_load_dialog() {
  // The stored layouts are read again on each frame the dialog is drawn.
  auto read = storage.load_layouts();
  std::optional<config::CustomLayout> chosen;
  {
    framework::DialogWindow dialog("Load Custom Layout", nullptr, dialog_options());
    if (dialog.shown()) {
      if (!read) ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", read.error().c_str());
      const std::vector<config::CustomLayout> none;
      const std::vector<config::CustomLayout>& layouts = read ? read.value() : none;
      if (layouts.empty()) {
        widgets::label("No saved layouts found.");
        dialog.footer();
        ImGui::Separator();
        if (widgets::button("Close")) show_load_dialog = false;
      } else {
        widgets::label("Select a layout to load:");
        ImGui::Separator();
        // Each row keeps its delete button in view: a name too long for the row ends in "…" and
        // shows whole in the name button's tooltip.
        const ImGuiStyle& style = ImGui::GetStyle();
        // The room for a name button is what the row leaves after the delete button, the spacing
        // between them and the name button's own padding on both sides.
        const float caption_room = ImGui::GetContentRegionAvail().x - framework::button_width("🗑") -
                                   style.ItemSpacing.x - 2 * style.FramePadding.x;
        for (std::size_t i = 0; i < layouts.size(); ++i) {
          // Rows share the same labels, so each row's index keeps its buttons' IDs apart.
          ImGui::PushID(static_cast<int>(i));
          const framework::FittedText caption = layout_entry_caption(layouts[i], caption_room, text_width);
          // "###load" keeps the button's ID independent of the caption, which changes as the
          // caption is shortened.
          if (ImGui::Button((framework::display_text(caption.text) + "###load").c_str())) chosen = layouts[i];
          if (caption.shortened && ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", framework::display_text(layouts[i].name).c_str());
          }
          ImGui::SameLine();
          // Only records the name; the "Delete Layout" question acts on it.
          if (widgets::button("🗑")) pending_delete = layouts[i].name;
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("Delete this layout");
          ImGui::PopID();
        }
        dialog.footer();
        ImGui::Separator();
        if (widgets::button("Cancel")) show_load_dialog = false;
      }
    }
  }
  // A row chosen this frame replaces the layout being edited, and every index into the old boxes
  // is dropped.
  if (chosen) {
    layout = std::move(*chosen);
    selected.clear();
    dragging.reset();
    press_box.reset();
    logo_choice_box.reset();
    status = "☑ Loaded layout '" + layout.name + "'";
    show_load_dialog = false;
  }
}

void MVDesignerApp::render_unsaved_dialog() {
  bool save = false, discard = false, cancel = false;
  {
    framework::DialogWindow dialog("Unsaved Changes", nullptr, dialog_options());
    if (dialog.shown()) {
      widgets::wrapped_label("You have unsaved changes. Save before continuing?");
      dialog.footer();
      ImGui::Separator();
      save = widgets::button("Save");
      ImGui::SameLine();
      discard = widgets::button("Discard");
      ImGui::SameLine();
      cancel = widgets::button("Cancel");
    }
  }
  // At most one answer is acted on, with Save taking priority over Discard and Discard over
  // Cancel.
  if (save) unsaved_save();
  else if (discard) unsaved_discard();
  else if (cancel) unsaved_cancel();
}

void MVDesignerApp::render_delete_dialog() {
  // Precondition: `pending_delete` holds a name, since it is read without a check.
  const std::string name = *pending_delete;
  bool remove = false, cancel = false;
  {
    framework::DialogWindow dialog("Delete Layout", nullptr, dialog_options());
    if (dialog.shown()) {
      widgets::wrapped_label("Are you sure you want to delete layout '" + name + "'?");
      dialog.footer();
      ImGui::Separator();
      remove = widgets::button("Delete");
      ImGui::SameLine();
      cancel = widgets::button("Cancel");
    }
  }
  // Delete and Cancel both clear `pending_delete`: confirm_delete resets it after trying, which
  // ends the question either way.
  if (remove) confirm_delete();
  else if (cancel) pending_delete.reset();
}

}  // namespace ovrex::designer
