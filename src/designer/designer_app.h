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
#include "designer/layout_storage.h"
#include "designer/manage_layouts.h"
#include "framework/shell.h"
#include "framework/textures.h"

namespace ovrex::designer {

// An action waiting behind the "Unsaved Changes" question: a new layout, the Load dialog,
// quitting, loading a stored layout by name, or starting a new layout under a name (the last two
// come from the Manage Custom Layouts dialog).
struct PendingAction {
  enum class Kind { New, Load, Quit, LoadNamed, CreateNamed };
  Kind kind = Kind::New;
  std::string name;  // LoadNamed and CreateNamed

  static PendingAction new_layout() { return {Kind::New, {}}; }
  static PendingAction load() { return {Kind::Load, {}}; }
  static PendingAction quit() { return {Kind::Quit, {}}; }
  static PendingAction load_named(std::string n) { return {Kind::LoadNamed, std::move(n)}; }
  static PendingAction create_named(std::string n) { return {Kind::CreateNamed, std::move(n)}; }
  bool operator==(const PendingAction&) const = default;
};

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

  // One frame: the Command shortcuts, Tab and arrow keys, digit keys, the panels, Backspace and
  // Delete, copy, cut and paste, the dialogs and the Manage Custom Layouts dialog's results.
  void ui(framework::ShellContext& shell) override;
  // The window's close control asks like Quit: with unsaved changes the window stays open and
  // the Unsaved Changes question is shown.
  bool close_requested(framework::ShellContext& shell) override;

  // ---- Requests behind the Unsaved Changes question ----
  // With unsaved changes the action waits in `pending_action` and the question is shown;
  // otherwise it is carried out at once.
  void request(PendingAction action);
  void request_new() { request(PendingAction::new_layout()); }
  void request_load() { request(PendingAction::load()); }
  void request_quit() { request(PendingAction::quit()); }
  void carry_out(const PendingAction& action);
  // Opens Save Layout As with the layout's current name.
  void open_save_as();

  // ---- Dialog steps ----
  // Stores the layout under its name; sets the status and clears `dirty` on success. True when
  // it was stored.
  bool save_layout_now();
  // "Save Layout As": the name trimmed; blank does nothing, a built-in name is refused, else the
  // layout takes the name and is saved. True when the dialog closes.
  bool save_as(const std::string& typed_name);
  // "Unsaved Changes": Save, Discard and Cancel.
  void unsaved_save();
  void unsaved_discard();
  void unsaved_cancel();
  // "Delete Layout": deletes `pending_delete` from the storage.
  void confirm_delete();
  // The stored custom layout of that name replaces the layout being edited.
  void load_named(const std::string& name);
  // The results of the Manage Custom Layouts dialog, each taken once.
  void take_manage_results();

  // ---- Keyboard and clipboard ----
  void handle_shortcuts();
  void handle_tab_and_arrows();
  void handle_digits();
  void handle_delete_and_clipboard();
  void copy_selection();
  void cut_selection();
  void paste_clipboard();
  // Whether the Save Layout As or time-zone field holds the keyboard focus.
  bool text_field_focused() const;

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
  // The widest row each side panel shows unbroken (buttons, fixed labels, a field with its
  // label at its narrowest), in points of the current font; the panels open at least as wide.
  static float presets_panel_content_width();
  static float properties_panel_content_width();
  void render_presets_panel();
  void render_canvas();
  void render_properties();
  void render_menu_bar();
  void render_save_as_dialog();
  void render_load_dialog();
  void render_unsaved_dialog();
  void render_delete_dialog();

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

  // Picks logo files for "Choose..." and layout files to import and export.
  std::unique_ptr<FileDialog> file_dialog;
  // The logo box whose "Choose..." dialog is shown; its answer is taken by a later frame. It
  // follows its box as boxes before it are deleted and becomes none when the box itself is
  // deleted or another layout replaces this one, so the answer reaches that box or nothing.
  std::optional<std::size_t> logo_choice_box;
  // Where layouts are read and written (the per-user database; a test may point it elsewhere).
  LayoutStorage storage;
  // The window closes after this frame (Quit carried out).
  bool quit_now = false;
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
  void render_logo_section(std::size_t index);
  // The logo file picked for `logo_choice_box`, once its dialog has closed: copied into the
  // logos folder and set on the box when it is still a logo box; dropped, with a log line, when
  // that box is gone or no longer shows a logo.
  void take_logo_choice();
  void draw_box(std::size_t i, float cx0, float cy0, float cw, float ch);
  const LogoTexture* logo_picture(const std::string& logo_path);
};

}  // namespace ovrex::designer
