#pragma once
// The "Manage Custom Layouts" dialog: lists the stored custom layouts and creates, imports,
// exports, loads and deletes them. Its state lives in the host (the designer or the multiviewer
// window); the dialog writes the layout storage and export files itself but never changes its
// host: a layout to load and a layout just created are left in `load_request` and `created`,
// which the host takes after drawing the dialog.
//
// Threading: main thread only, inside the toolkit's frame. The file dialogs never hold the frame:
// their answers are taken by the frames after they close.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "config/custom_layout.h"
#include "designer/file_dialog.h"
#include "designer/layout_storage.h"
#include "framework/text_fit.h"

namespace ovrex::designer {

// What the host lends the dialog for one frame.
struct ManageLayoutsHost {
  const LayoutStorage& storage;
  FileDialog& files;
  // The layout in use, which cannot be deleted from the dialog (none: any listed layout can).
  std::optional<std::string> protected_name;
};

struct ManageLayoutsUi {
  std::vector<config::CustomLayout> layouts;
  std::string new_name;                     // name field of "New Custom Layout"
  std::optional<std::string> selected;      // name of the selected entry
  std::optional<std::string> error;         // the red error line; kept until the next action
  std::optional<std::string> created;       // result: a layout just created
  std::optional<std::string> load_request;  // result: a layout to load
  std::optional<std::string> export_name;   // the layout whose export dialog is shown
  bool open = false;
  bool new_dialog_open = false;
  bool focus_list = false;  // the list's first entry takes the keyboard focus once

  // Shows the dialog with the list read anew and the first entry focused.
  void show(const LayoutStorage& storage);
  // Reads the custom layouts again; the selection is dropped when it names no layout any more.
  // A failed read keeps the list and shows the error.
  void reload(const LayoutStorage& storage);
  // The same on the per-user database.
  void reload() { reload(LayoutStorage::per_user()); }
  void take_layouts(Result<std::vector<config::CustomLayout>> layouts);

  // Draws the dialog (and "New Custom Layout" when open) while `open`.
  void ui(const ManageLayoutsHost& host);

  // ---- Actions of the buttons ----
  // "⬆ Import...": a layout file chosen in the open dialog, stored (a custom layout of the same
  // name is replaced; a built-in name is refused).
  void import_layout(const ManageLayoutsHost& host);
  // "⬇ Export...": the selected layout written to a file chosen in the save dialog.
  void export_selected(const ManageLayoutsHost& host);
  // The answers of the import and export dialogs that have closed, acted on (`ui` does this
  // every frame; the two actions above at once, for a dialog that answers at once).
  void take_file_answers(const ManageLayoutsHost& host);
  // What an answer does: the chosen file imported, or the layout `name` exported to it.
  void import_file(const ManageLayoutsHost& host, const std::filesystem::path& path);
  void export_file(const ManageLayoutsHost& host, const std::string& name, const std::filesystem::path& path);
  // "🗑 Delete": the selected layout removed from the storage, without a question.
  void delete_selected(const ManageLayoutsHost& host);
  // "Create" (or Enter) in "New Custom Layout": an empty layout under the trimmed name. True
  // when it was created (the window then closes).
  bool create_new(const ManageLayoutsHost& host);

  // Each result, read and emptied.
  std::optional<std::string> take_created() { return std::exchange(created, std::nullopt); }
  std::optional<std::string> take_load_request() { return std::exchange(load_request, std::nullopt); }
};

// The caption of a list entry: "{} ({} viewers)" with every box counted, widgets included.
std::string layout_entry_caption(const config::CustomLayout& layout);
// The same caption at most `max_width` wide as `width_of` measures it: when the whole caption is
// wider, the name ends in "…" and the count stays whole.
framework::FittedText layout_entry_caption(const config::CustomLayout& layout, float max_width,
                                           const std::function<float(std::string_view)>& width_of);

}  // namespace ovrex::designer
