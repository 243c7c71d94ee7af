#pragma once
// The layout designer's application object: its whole state between frames and the named editing
// operations on the layout being edited. The creator starts a new, empty layout and reads the
// saved custom layouts; the panels, canvas and dialogs draw on this state.
//
// Threading: main thread only, inside the toolkit's frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "config/custom_layout.h"
#include "designer/file_dialog.h"
#include "framework/shell.h"
#include "framework/textures.h"

namespace ovrex::designer {

// The state of the "Manage Custom Layouts" dialog, kept by the designer and by the multiviewer.
struct ManageLayoutsUi {
  std::vector<config::CustomLayout> layouts;
  std::string new_name;
  std::optional<std::string> selected;      // name of the selected entry
  std::optional<std::string> error;         // the error line
  std::optional<std::string> created;       // result: a layout just created
  std::optional<std::string> load_request;  // result: a layout to load
  bool open = false;
  bool new_dialog_open = false;
  bool focus_list = false;  // the list takes the keyboard focus once

  // Reads the custom layouts again (on a connection of its own); the selection is dropped when
  // it names no layout any more. A failed read keeps the list and shows the error.
  void reload();
  void take_layouts(Result<std::vector<config::CustomLayout>> layouts);
};

enum class PendingAction { New, Load, Quit };

// A logo preview of the canvas: its texture and the picture's size in pixels.
struct LogoTexture {
  framework::TextureHandle texture;
  int width = 0;
  int height = 0;
};

class MVDesignerApp : public framework::App {
 public:
  inline static const std::string kNewLayoutName = "New Layout";

  // A designer on a new empty layout; nothing read. The file dialog defaults to zenity.
  MVDesignerApp();

  // A new empty layout named "New Layout" over the saved custom layouts (read through the
  // layout storage, on its own database connection). Errors: those of the layout storage.
  static Result<std::unique_ptr<MVDesignerApp>> create();

  void ui(framework::ShellContext& shell) override;

  // ---- Editing operations ----
  void ensure_unique_ndi_numbers();
  // Adds a viewer box of preset `preset` (0 to 5) at the tiled position with the lowest free
  // number; with all 32 numbers taken adds nothing and says so in `status`.
  void add_viewer_with_preset(int preset);
  void add_clock_widget();
  void add_clock_date_widget();
  void add_studio_clock_widget();
  void add_logo_widget();
  void add_audio_bars_widget();
  // Removes every selected box and reports it in `status`; the last remaining box is selected.
  void delete_selected();
  void reset_to_new_layout();

  // ---- Drawn parts ----
  void render_presets_panel();
  void render_canvas();
  void render_properties();

  config::CustomLayout layout;
  std::set<std::size_t> selected;  // indices into layout.boxes
  std::optional<std::string> status;
  std::string save_as_name;
  std::optional<std::string> pending_delete;
  std::string tz_filter;
  std::vector<config::ViewerBox> clipboard;
  ManageLayoutsUi manage_layouts;
  std::map<std::string, LogoTexture> logo_textures;  // by resolved file path; kept for the process
  std::optional<std::size_t> dragging;
  float drag_grab[2] = {0, 0};
  std::optional<unsigned> tz_filter_id;
  std::optional<unsigned> save_as_name_id;
  char32_t next_clock_letter = U'A';
  bool grid_coarse = true;
  bool show_grid = true;
  bool show_load_dialog = false;
  bool show_save_as = false;
  bool aspect_locked = true;
  bool dirty = false;
  bool show_unsaved_dialog = false;
  bool canvas_focused = false;
  std::optional<PendingAction> pending_action;

  // Picks logo files for "Choose...".
  std::unique_ptr<FileDialog> file_dialog;
  // Whether the drag running now has moved its box (it marks the layout changed when it ends).
  bool drag_moved = false;
  // The box under the pointer when the canvas was pressed (none: empty canvas), until release.
  std::optional<std::size_t> press_box;
  // The canvas holds the keyboard focus: taken by a click on it, given up on Escape or when
  // another widget becomes active.
  bool canvas_has_focus = false;
  // The per-user logos directory (a test points it elsewhere).
  std::function<std::filesystem::path()> logos_dir;

 private:
  void add_clock_kind(config::ViewerType type);
  void add_plain_widget(config::ViewerType type, float w, float h);
  void render_clock_section(config::ViewerBox& box);
  void render_logo_section(config::ViewerBox& box);
  void draw_box(std::size_t i, float cx0, float cy0, float cw, float ch);
  const LogoTexture* logo_picture(const std::string& logo_path);
};

}  // namespace ovrex::designer
