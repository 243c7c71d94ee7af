/*
 * Runs the Manage Custom Layouts window, a list of stored custom layouts with New, Import, Export,
 * Load and Delete buttons, plus a small New Custom Layout window. ManageLayoutsUi keeps the list,
 * the selected name, the last error and the requests it hands back to the host (load_request,
 * created), and it reloads the list through LayoutStorage after each change it makes. Import and
 * export go through the host's file dialog: requests are tagged with a purpose, and
 * take_file_answers collects the answers, so ui must be called every frame, also while the window
 * is closed. Errors are shown in red under the list until a later action succeeds.
 */
#include "designer/manage_layouts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "common/fs.h"
#include "common/utf8.h"
#include "framework/dialog_window.h"
#include "framework/shell.h"
#include "framework/widgets.h"

namespace ovrex::designer {

namespace widgets = framework::widgets;
using config::CustomLayout;

namespace {

// Label of the JSON filter in both the import and the export file requests.
constexpr const char* kFilterName = "Layout JSON";
// The purposes of this dialog's file dialog requests.
constexpr const char* kImportChoice = "import layout";
constexpr const char* kExportChoice = "export layout";

// Reads the shell's key state without consuming it; false when no shell is current.
bool key_pressed(framework::Key key) {
  framework::ShellContext* shell = framework::current_shell();
  return shell && shell->input().key_pressed(key);
}

}  // namespace

std::string layout_entry_caption(const CustomLayout& layout) {
  // A layout "Studio" with 4 boxes gives "Studio (4 viewers)".
  return layout.name + " (" + std::to_string(layout.boxes.size()) + " viewers)";
}

framework::FittedText layout_entry_caption(const CustomLayout& layout, float max_width,
                                           const std::function<float(std::string_view)>& width_of) {
  std::string whole = layout_entry_caption(layout);
  // Only the name is shortened when the caption is too wide; the viewer count is always shown in
  // full, and the flag reports the shortening.
  if (width_of(whole) <= max_width) return {std::move(whole), false};
  const std::string count = " (" + std::to_string(layout.boxes.size()) + " viewers)";
  return {framework::fit_text(layout.name, max_width - width_of(count), width_of).text + count, true};
}

void ManageLayoutsUi::show(const LayoutStorage& storage) {
  open = true;
  // Makes the first list entry take keyboard focus the next time the list is drawn.
  focus_list = true;
  reload(storage);
}

void ManageLayoutsUi::reload(const LayoutStorage& storage) { take_layouts(storage.load_layouts()); }

void ManageLayoutsUi::take_layouts(Result<std::vector<CustomLayout>> read) {
  // A failed read keeps the previous list and only records the error; a successful read leaves an
  // earlier error in place.
  if (!read) {
    error = read.error();
    return;
  }
  layouts = std::move(read).value();
  // The selection is dropped when its name is no longer listed, so the buttons do not act on a
  // vanished layout.
  if (selected && std::none_of(layouts.begin(), layouts.end(),
                               [&](const CustomLayout& l) { return l.name == *selected; }))
    selected.reset();
}

void ManageLayoutsUi::import_layout(const ManageLayoutsHost& host) {
  FileRequest request = FileRequest::open(kFilterName, {"json"});
  request.start_dir = host.storage.layouts_dir();
  request.purpose = kImportChoice;
  host.files.open(std::move(request));
  // Collects any answer the file dialog already holds for this or an earlier request.
  take_file_answers(host);
}

void ManageLayoutsUi::export_selected(const ManageLayoutsHost& host) {
  if (!selected) return;
  FileRequest request = FileRequest::open(kFilterName, {"json"});
  request.save = true;
  request.suggested_name = *selected + ".json";
  request.purpose = kExportChoice;
  // The name is kept only when the request was accepted, so the answer exports the layout selected
  // at request time even if the selection changes meanwhile.
  if (host.files.open(std::move(request))) export_name = *selected;
  take_file_answers(host);
}

void ManageLayoutsUi::take_file_answers(const ManageLayoutsHost& host) {
  if (auto answer = host.files.take_answer(kImportChoice); answer && answer->file) import_file(host, *answer->file);
  if (auto answer = host.files.take_answer(kExportChoice)) {
    // Every export answer clears the stored name, a cancelled one included.
    const std::optional<std::string> name = std::exchange(export_name, std::nullopt);
    if (answer->file && name) export_file(host, *name, *answer->file);
  }
}

void ManageLayoutsUi::import_file(const ManageLayoutsHost& host, const std::filesystem::path& path) {
  auto text = read_file(path, kSettingsFileMaxBytes);
  if (!text) {
    error = "Failed to read file: " + text.error();
    return;
  }
  // An empty result means the file was not there, and it is reported with the system's usual
  // wording.
  if (!text.value()) {
    error = "Failed to read file: No such file or directory";
    return;
  }
  auto layout = config::decode_layout(*text.value());
  if (!layout) {
    error = "Invalid layout JSON: " + layout.error();
    return;
  }
  // A built-in name is refused before saving; save_layout overwrites a custom layout of the same
  // name.
  if (host.storage.is_built_in_name(layout.value().name)) {
    error = "Cannot import over built-in layout name; please rename the layout.";
    return;
  }
  const Status saved = host.storage.save_layout(layout.value());
  if (!saved) {
    error = saved.error();
    return;
  }
  error.reset();
  // The imported layout becomes the selection before the reload, which keeps it because its name
  // is now listed.
  selected = layout.value().name;
  reload(host.storage);
}

void ManageLayoutsUi::export_file(const ManageLayoutsHost& host, const std::string& name,
                                  const std::filesystem::path& path) {
  // find_layout also finds built-in layouts, so those can be exported too.
  auto layout = host.storage.find_layout(name);
  if (!layout) {
    error = layout.error();
    return;
  }
  if (!layout.value()) {
    error = "Layout not found";
    return;
  }
  const Status written = export_layout_file(*layout.value(), path);
  if (!written) {
    error = written.error();
    return;
  }
  error.reset();
}

void ManageLayoutsUi::delete_selected(const ManageLayoutsHost& host) {
  if (!selected) return;
  const Status deleted = host.storage.delete_layout(*selected);
  if (!deleted) {
    error = deleted.error();
    return;
  }
  error.reset();
  selected.reset();
  reload(host.storage);
}

bool ManageLayoutsUi::create_new(const ManageLayoutsHost& host) {
  // The name is trimmed of Unicode white space before the empty check, so a name of only spaces is
  // refused.
  const std::string name(trim_unicode_whitespace(new_name));
  if (name.empty()) {
    error = "Name cannot be empty";
    return false;
  }
  const Status made = host.storage.create_layout(name);
  if (!made) {
    error = made.error();
    return false;
  }
  error.reset();
  selected = name;
  // created tells the host which layout was just made.
  created = name;
  reload(host.storage);
  return true;
}

void ManageLayoutsUi::ui(const ManageLayoutsHost& host) {
  // A file dialog opened from here answers in a later frame, also after this window closed.
  take_file_answers(host);
  if (!open) return;
  bool close_request = false;
  // Escape is read once and used for both windows, so one press closes the New window and this one
  // together.
  const bool escape = key_pressed(framework::Key::Escape);

  // Escape closes this window also while "New Custom Layout" has the keyboard.
  if (escape) close_request = true;
  {
    framework::DialogWindow dialog("Manage Custom Layouts", &open, {.width = 460.0f, .resizable = true});
    if (dialog.shown()) {
      widgets::label("Custom layouts in your app configuration folder.");
      ImGui::Separator();

      const ImGuiStyle& style = ImGui::GetStyle();
      // The list is as tall as its rows plus padding, at least one row and at most 320 px: 3 rows
      // of 23 px with 8 px padding give 69 + 16 = 85.
      const float rows = static_cast<float>(layouts.size()) * ImGui::GetFrameHeightWithSpacing();
      const float list_height = std::min(320.0f, std::max(rows, ImGui::GetFrameHeight()) + style.WindowPadding.y * 2);
      ImGui::BeginChild("##layout_list", ImVec2(0, list_height), false);
      for (std::size_t i = 0; i < layouts.size(); ++i) {
        const std::string name = layouts[i].name;
        // Using the index as the ID keeps entries apart even when two captions are equal.
        ImGui::PushID(static_cast<int>(i));
        const std::string caption = framework::display_text(layout_entry_caption(layouts[i]));
        const bool clicked = ImGui::Selectable(caption.c_str(), selected == name, ImGuiSelectableFlags_AllowDoubleClick,
                                               ImVec2(ImGui::CalcTextSize(caption.c_str()).x, 0));
        // Focus goes to the first entry only in the frame after show.
        if (i == 0 && focus_list) ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        const bool double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        ImGui::PopID();
        // A double click asks the host to load that layout and closes the window without changing
        // the selection.
        if (double_clicked) {
          load_request = name;
          close_request = true;
        } else if (clicked) {
          selected = name;
        }
      }
      focus_list = false;
      ImGui::EndChild();
      ImGui::Separator();
      if (error) ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", error->c_str());

      dialog.footer();
      if (widgets::button("➕ New...")) {
        new_dialog_open = true;
        new_name.clear();
      }
      ImGui::SameLine();
      if (widgets::button("⬆ Import...")) import_layout(host);
      ImGui::SameLine();
      // Export and Load need a selection; Delete also refuses the host's protected name.
      ImGui::BeginDisabled(!selected);
      if (widgets::button("⬇ Export...")) export_selected(host);
      ImGui::SameLine();
      if (widgets::button("📥 Load")) {
        load_request = selected;
        close_request = true;
      }
      ImGui::EndDisabled();
      ImGui::SameLine();
      ImGui::BeginDisabled(!selected || selected == host.protected_name);
      if (widgets::button("🗑 Delete")) delete_selected(host);
      ImGui::EndDisabled();
    }
  }

  // Drawn after this window's scope has ended, as a separate window; it is not drawn while this
  // window is closed, because of the early return above.
  if (new_dialog_open) {
    bool window_open = true, confirm = false, close = false;
    {
      framework::DialogWindow dialog("New Custom Layout", &window_open, {.width = 360.0f});
      if (dialog.shown()) {
        widgets::label("Enter a name for the new layout:");
        char buffer[256];
        // The name is copied into a 256-byte buffer each frame, so it is held to 255 bytes.
        std::snprintf(buffer, sizeof buffer, "%s", new_name.c_str());
        const ImGuiID field = ImGui::GetID("##new_layout_name");
        // Focus is requested until the field is active, so typing goes there at once.
        if (ImGui::GetActiveID() != field) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##new_layout_name", buffer, sizeof buffer);
        new_name = buffer;
        if (key_pressed(framework::Key::Enter)) confirm = true;
        dialog.footer();
        if (widgets::button("Create")) confirm = true;
        ImGui::SameLine();
        if (widgets::button("Cancel")) close = true;
      }
    }
    if (escape) close = true;
    // The New window closes only when creation succeeded; otherwise it stays open, and the error
    // shows in the main window.
    if (confirm && create_new(host)) close = true;
    new_dialog_open = window_open && !close;
  }
  // The title bar's close button clears open through the pointer given to DialogWindow;
  // close_request adds Escape, Load and double clicks.
  open = open && !close_request;
}

}  // namespace ovrex::designer
