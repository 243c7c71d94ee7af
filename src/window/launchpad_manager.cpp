/*
 * Drives the launchpad manager: ManageLaunchpadsUi caches the stored launchpads through reload,
 * and host_launchpad_windows draws the New, Rename, Duplicate and Change Order windows each frame
 * while their show flags are set. Each submit writes to the database first, then leaves a name in
 * switch_request, rename_request or duplicate_request, and apply_launchpad_requests acts on those
 * afterwards. Reordering swaps only the cached list until save_launchpad_order stores it.
 * stored_order holds the last stored order, so launchpad_order_changed can tell whether the list
 * needs saving.
 */
#include "window/launchpad_manager.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/utf8.h"
#include "config/multiviewer_config.h"
#include "framework/dialog_window.h"
#include "framework/layout.h"
#include "framework/text_fit.h"
#include "framework/widgets.h"
#include "window/launchpad_activation.h"
#include "window/window_widgets.h"

namespace ovrex::window {

namespace {

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

// The label, the focused text field, the error and the confirm/Cancel row shared by New, Rename
// and Duplicate. True when submitted (Enter anywhere, or the confirm button); Escape or "Cancel"
// request closing.
bool name_window_body(const char* label, std::string& buffer, const std::optional<std::string>& error,
                      const char* confirm, bool& close_request, framework::ShellContext& shell) {
  framework::widgets::label(label);
  // Focus is requested every frame, so the text field keeps the keyboard while the window is open.
  ImGui::SetKeyboardFocusHere();
  text_field("##name", buffer);
  if (error) error_label(*error);
  framework::dialog_footer();
  bool submit = framework::widgets::button(confirm);
  ImGui::SameLine();
  if (framework::widgets::button("Cancel")) close_request = true;
  // Enter counts as a submit, but the return below drops it when Escape or Cancel came in the same
  // frame.
  if (shell.input().key_pressed(framework::Key::Enter)) submit = true;
  if (shell.input().key_pressed(framework::Key::Escape)) close_request = true;
  return submit && !close_request;
}

// Opens a window titled `title` while `open`; afterwards open := still open and no close asked.
template <class Body>
void host_window(const char* title, bool& open, bool resizable, Body body) {
  if (!open) return;
  bool still_open = true;
  bool close_request = false;
  {
    // The dialog gets still_open by pointer; a height of 0 is passed for the fixed-size windows,
    // and 380 only for the resizable order window.
    framework::DialogWindow dialog(title, &still_open,
                                   {.width = 360.0f, .height = resizable ? 380.0f : 0.0f, .resizable = resizable});
    // The body runs only while the dialog is shown, so close_request stays false when the dialog
    // is hidden.
    if (dialog.shown()) body(close_request);
  }
  open = still_open && !close_request;
}

// Whether a launchpad named `name` (trimmed) may be added by New or Duplicate: a name, and room for
// one more. Otherwise the reason is shown.
bool may_add_launchpad(ManageLaunchpadsUi& ui, const std::string& name) {
  // New and Duplicate use the same checks: an empty trimmed name first, then the kMaxLaunchpads
  // limit against the cached list.
  if (name.empty()) {
    ui.error = "Name cannot be empty";
    return false;
  }
  if (ui.launchpads.size() >= kMaxLaunchpads) {
    ui.error = max_launchpads_text();
    return false;
  }
  return true;
}

}  // namespace

std::string max_launchpads_text() { return "Maximum of " + std::to_string(kMaxLaunchpads) + " launchpads reached"; }

// When loading fails, the previous list and stored_order stay as they were and only the error is
// set.
void ManageLaunchpadsUi::reload(config::Database& database) {
  auto stored = config::MultiviewerConfig::load_launchpads_ordered(database);
  if (!stored) {
    error = stored.error();
  } else {
    launchpads = std::move(stored).value();
    stored_order.clear();
    for (const config::MultiviewerLaunchpad& launchpad : launchpads) stored_order.push_back(launchpad.name);
  }
  // A selection that names no launchpad in the list, such as one removed or renamed elsewhere, is
  // dropped.
  const bool known = selected && std::any_of(launchpads.begin(), launchpads.end(),
                                             [&](const config::MultiviewerLaunchpad& l) { return l.name == *selected; });
  if (!known) selected.reset();
}

void open_rename_launchpad(ManageLaunchpadsUi& ui, config::Database& database, const std::string& name) {
  // The reload comes first, so the rename dialog works on the current list.
  ui.reload(database);
  ui.selected = name;
  ui.rename_name = name;
  ui.error.reset();
  ui.show_rename = true;
}

void apply_duplicate_request(ManageLaunchpadsUi& ui, config::Database& database, const DuplicateRequest& request) {
  ui.reload(database);
  // The error is copied even when the request closes the dialog.
  ui.show_duplicate = request.open;
  if (request.open) {
    ui.selected = request.selected;
    ui.duplicate_name = request.duplicate_name;
  }
  ui.error = request.error;
}

bool submit_new_launchpad(ManageLaunchpadsUi& ui, config::Database& database) {
  const std::string name = trimmed(ui.new_name);
  if (!may_add_launchpad(ui, name)) return false;
  // The launchpad is created with layout "1x1" and then saved with no sources.
  if (Status created = database.create_launchpad(name, "1x1"); !created) {
    ui.error = created.error();
    return false;
  }
  if (Status saved = database.save_launchpad(name, "1x1", {}); !saved) {
    ui.error = saved.error();
    return false;
  }
  ui.error.reset();
  ui.selected = name;
  // apply_launchpad_requests later makes the new launchpad the active one.
  ui.switch_request = name;
  ui.reload(database);
  return true;
}

bool submit_rename_launchpad(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine) {
  const std::string name = trimmed(ui.rename_name);
  if (name.empty()) {
    ui.error = "Name cannot be empty";
    return false;
  }
  // With nothing selected, the old name passed on is the empty string.
  const std::string old_name = ui.selected.value_or(std::string());
  if (Status renamed = engine.rename_launchpad(old_name, name); !renamed) {
    ui.error = renamed.error();
    return false;
  }
  ui.error.reset();
  // apply_launchpad_requests only clears this pair.
  ui.rename_request = std::make_pair(old_name, name);
  ui.selected = name;
  ui.reload(engine.database);
  return true;
}

bool submit_duplicate_launchpad(ManageLaunchpadsUi& ui, config::Database& database) {
  const std::string name = trimmed(ui.duplicate_name);
  if (!may_add_launchpad(ui, name)) return false;
  const std::string source_name = ui.selected.value_or(std::string());
  // The checks run in a fixed order: empty name or limit, then a name already taken, then a
  // missing source. Only the first failing check sets the error.
  if (database.get_launchpad(name)) {
    ui.error = "A launchpad with this name already exists";
    return false;
  }
  const std::optional<config::MultiviewerLaunchpad> source = database.get_launchpad(source_name);
  if (!source) {
    ui.error = "Launchpad not found";
    return false;
  }
  if (Status inserted = database.insert_launchpad(name, source->layout, source->quadrant_sources); !inserted) {
    ui.error = "Failed to duplicate launchpad: " + inserted.error();
    return false;
  }
  // A failure to add the copy to the stored order is only logged; the dialog still reports
  // success.
  log_if_failed(database.insert_launchpad_order(name));
  ui.error.reset();
  ui.duplicate_request = name;
  ui.selected = name;
  ui.reload(database);
  return true;
}

bool move_launchpad(ManageLaunchpadsUi& ui, std::size_t index, bool up) {
  // Example: with three launchpads, moving index 0 up or index 2 down returns false and changes
  // nothing.
  if (index >= ui.launchpads.size()) return false;
  if (up) {
    if (index == 0) return false;
    std::swap(ui.launchpads[index], ui.launchpads[index - 1]);
  } else {
    if (index + 1 >= ui.launchpads.size()) return false;
    std::swap(ui.launchpads[index], ui.launchpads[index + 1]);
  }
  return true;
}

// Only the cached list has been reordered so far; this writes its names as the new stored order.
void save_launchpad_order(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine) {
  std::vector<std::string> names;
  names.reserve(ui.launchpads.size());
  for (const config::MultiviewerLaunchpad& launchpad : ui.launchpads) names.push_back(launchpad.name);
  if (Status saved = engine.database.save_launchpad_order(names); !saved) {
    // Not stored: the dialog says why and lists the order as stored (the one in use).
    log_line(saved.error());
    ui.reload(engine.database);
    ui.error = saved.error();
    return;
  }
  // After a save, launchpad_order_changed is false until the next move.
  ui.stored_order = std::move(names);
  ui.error.reset();
}

bool launchpad_order_changed(const ManageLaunchpadsUi& ui) {
  // Example: cached names A,B,C against stored A,C,B differ at index 1, so the order counts as
  // changed.
  if (ui.launchpads.size() != ui.stored_order.size()) return true;
  for (std::size_t i = 0; i < ui.launchpads.size(); ++i)
    if (ui.launchpads[i].name != ui.stored_order[i]) return true;
  return false;
}

void new_launchpad_window(ManageLaunchpadsUi& ui, config::Database& database, bool& close_request,
                          framework::ShellContext& shell) {
  if (name_window_body("Enter a name for the new launchpad:", ui.new_name, ui.error, "Create", close_request, shell)) {
    if (submit_new_launchpad(ui, database)) close_request = true;
  }
}

void rename_launchpad_window(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine, bool& close_request,
                             framework::ShellContext& shell) {
  if (name_window_body("Enter a new name:", ui.rename_name, ui.error, "Rename", close_request, shell)) {
    if (submit_rename_launchpad(ui, engine)) close_request = true;
  }
}

void duplicate_launchpad_window(ManageLaunchpadsUi& ui, config::Database& database, bool& close_request,
                                framework::ShellContext& shell) {
  if (name_window_body("Enter a name for the duplicate:", ui.duplicate_name, ui.error, "Duplicate", close_request,
                       shell)) {
    if (submit_duplicate_launchpad(ui, database)) close_request = true;
  }
}

void launchpad_order_window(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine, bool& close_request) {
  framework::widgets::label("Reorder launchpads (move up/down):");
  ImGui::Separator();
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  // Example: with a row height of 27, five launchpads give 27×5+4 = 139, and twenty give 544,
  // which is capped at 320 so the list scrolls.
  const float list_height = std::min(320.0f, row_height * static_cast<float>(ui.launchpads.size()) + 4.0f);
  ImGui::BeginChild("##order", ImVec2(0, list_height), false);
  // The buttons in one column after the widest name; a name too long for the room left beside
  // them ends in "…" and shows whole in its tooltip.
  const auto width_of = [](std::string_view text) {
    const std::string shown = framework::display_text(text);
    return ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).x;
  };
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float buttons = framework::button_width("⬆") + gap + framework::button_width("⬇");
  float widest = 0;
  for (const config::MultiviewerLaunchpad& launchpad : ui.launchpads) widest = std::max(widest, width_of(launchpad.name));
  // Example: widest name 150, 300 available, buttons 60 and gap 8 give min(150, 232) = 150. With
  // 200 available it is 132, and longer names get shortened.
  const float name_room = std::max(std::min(widest, ImGui::GetContentRegionAvail().x - buttons - gap), 0.0f);
  for (std::size_t i = 0; i < ui.launchpads.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const framework::FittedText name = framework::fit_text(ui.launchpads[i].name, name_room, width_of);
    ImGui::AlignTextToFramePadding();
    framework::widgets::label(name.text);
    if (name.shortened && ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", framework::display_text(ui.launchpads[i].name).c_str());
    }
    // Every row starts its arrow buttons at the same x, so the arrows line up in one column.
    ImGui::SameLine(name_room + gap);
    if (framework::widgets::button("⬆")) move_launchpad(ui, i, true);
    ImGui::SameLine();
    if (framework::widgets::button("⬇")) move_launchpad(ui, i, false);
    ImGui::PopID();
  }
  ImGui::EndChild();
  framework::dialog_footer();
  ImGui::Separator();
  // The window closes after Save Order whatever the outcome; a failed save leaves its message in
  // ui.error.
  if (framework::widgets::button("Save Order")) {
    save_launchpad_order(ui, engine);
    close_request = true;
  }
  ImGui::SameLine();
  if (framework::widgets::button("Close")) close_request = true;
  if (launchpad_order_changed(ui)) framework::widgets::label("Order changed (click Save Order to apply).");
}

void host_launchpad_windows(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine, framework::ShellContext& shell) {
  // With every show flag false, no window is drawn this frame.
  if (!ui.show_new && !ui.show_rename && !ui.show_duplicate && !ui.show_order) return;
  host_window("New Launchpad", ui.show_new, false,
              [&](bool& close) { new_launchpad_window(ui, engine.database, close, shell); });
  host_window("Rename Launchpad", ui.show_rename, false,
              [&](bool& close) { rename_launchpad_window(ui, engine, close, shell); });
  host_window("Duplicate Launchpad", ui.show_duplicate, false,
              [&](bool& close) { duplicate_launchpad_window(ui, engine.database, close, shell); });
  host_window("Change Launchpad Order", ui.show_order, true,
              [&](bool& close) { launchpad_order_window(ui, engine, close); });
}

void apply_launchpad_requests(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine) {
  // std::exchange empties each request as it is read, so each one is acted on once.
  if (auto created = std::exchange(ui.switch_request, std::nullopt)) activate_stored_launchpad(engine, *created);
  // Everything kept under the old name moved with the stored rename, in its transaction.
  ui.rename_request.reset();
  if (auto copy = std::exchange(ui.duplicate_request, std::nullopt)) activate_stored_launchpad(engine, *copy);
}

}  // namespace ovrex::window
