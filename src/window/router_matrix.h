#pragma once
// The "Router" window: a matrix of the router's outputs (columns) against the discovered sources
// (rows), custom-painted, with a toolbar that adds and removes outputs and counts receivers; and
// the "Rename Route" dialog. The matrix records at most one action per frame, which the window
// carries out after the scroll area, so the painted frame always shows one consistent snapshot.
//
// A pending rename belongs to one route by its id in the router, not by its column: a deletion
// that shifts the columns cannot aim it at another output, and it is dropped when its route goes.
//
// Threading: main thread only (the router is used only from there).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/multiviewer_app.h"
#include "framework/shell.h"
#include "ndi/ndi_source.h"

namespace ovrex::window::router_matrix {

// Geometry in points, from the matrix area's top-left corner.
inline constexpr float kNameColumn = 220.0f;
inline constexpr float kHeaderHeight = 100.0f;
inline constexpr float kCell = 44.0f;
// Source names are shown cut to this many bytes (never inside a character).
inline constexpr std::size_t kSourceNameBytes = 28;

// The Router window's open flag is the window's own member (`router_window_open`), set by the
// View menu and the viewer grid.
struct RouterWindowState {
  // The route whose "Rename Route" dialog is pending (its id in the router), and the dialog's text.
  std::optional<std::uint64_t> rename_route_id;
  std::string rename_route_buffer;
};

struct RouterMatrixAction {
  enum class Kind { Set, Clear, Rename, Delete };
  Kind kind = Kind::Set;
  std::size_t output = 0;
  ndi::NdiSource source;  // Set only
};

// One output as the matrix paints it.
struct OutputSnapshot {
  std::string name;
  std::optional<std::string> target;
};

struct MatrixHover {
  std::optional<std::size_t> column;
  std::optional<std::size_t> row;
  bool operator==(const MatrixHover&) const = default;
};

// ---- Pure parts ----
// Whether the source is a row: always while routes are shown as sources; otherwise not when it
// is named like an output, or like an output published by any machine ("... (NAME)").
bool source_filter(bool router_sources_visible, std::span<const std::string> output_names, const ndi::NdiSource& source);
// The column and row under a point given in matrix coordinates.
MatrixHover hit_test(float x, float y, std::size_t outputs, std::size_t rows);
// "{} output{} | {} receiver{}".
std::string router_summary_text(std::size_t outputs, std::int32_t receivers);
// The first 28 bytes of a name, shortened further to end on a whole character.
std::string_view source_name_cut(std::string_view name);
// "Route " and the number the next output gets.
std::string next_route_name(std::size_t outputs);
// The matrix size for n outputs and m rows.
inline float matrix_width(std::size_t outputs) { return kNameColumn + kCell * static_cast<float>(outputs); }
inline float matrix_height(std::size_t rows) { return kHeaderHeight + kCell * static_cast<float>(rows); }

// ---- Operations ----
// "+ Add Output": the next route, the router switched on in the configuration, both saved.
void add_output(core::MultiviewerApp& app);
// "- Remove Last".
void remove_last_output(core::MultiviewerApp& app);
// Carries out the matrix's action; the routes are saved whether the router operation succeeded
// or not. A rename request only opens the dialog (for the route now at that column).
void apply_router_action(core::MultiviewerApp& app, RouterWindowState& state, const RouterMatrixAction& action);
// The column of the pending rename's route; the pending rename is dropped when its route is gone.
std::optional<std::size_t> pending_rename_index(const core::MultiviewerApp& app, RouterWindowState& state);

struct RenameFlags {
  bool confirm = false;
  bool cancel = false;
};
// What the frame does after the dialog: cancel first; a confirm renames with the trimmed text
// (only spaces: as cancel), points the renamed output at its former source again when that is
// still discovered, and saves the routes after a successful rename.
void finish_route_rename(core::MultiviewerApp& app, RouterWindowState& state, RenameFlags flags);

// ---- Drawing ----
// Allocates and paints the matrix at the cursor (W x H points) and records the hovered column
// and row; the action a click asked for, if any. Reads only the snapshot and the rows (and the
// router for the receiver badges).
std::optional<RouterMatrixAction> matrix_grid(bool dark, const std::vector<OutputSnapshot>& outputs,
                                              const ndi::NdiRouter& router,
                                              const std::vector<const ndi::NdiSource*>& rows, MatrixHover& hover);
// The Router window's body.
void router_window(core::MultiviewerApp& app, RouterWindowState& state);
// The "Rename Route" dialog's content.
void rename_route_window(framework::ShellContext& shell, std::string_view current_name, std::string& buffer,
                         RenameFlags& flags);
// The Router window while it is shown, then the Rename Route dialog while a rename is pending.
void host_router_windows(framework::ShellContext& shell, core::MultiviewerApp& app, RouterWindowState& state,
                         bool& show_router);

}  // namespace ovrex::window::router_matrix
