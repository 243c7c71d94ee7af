#pragma once
// The launchpad manager: the state behind the windows "New Launchpad", "Rename Launchpad",
// "Duplicate Launchpad" and "Change Launchpad Order", their submit steps over that state and the
// database, the window bodies, and the frame's hosting of the four windows with the results they
// leave behind.
//
// Threading: the window thread only, inside the frame.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/database.h"
#include "config/launchpad.h"
#include "core/multiviewer_app.h"
#include "framework/shell.h"
#include "window/card_rules.h"
#include "window/overview_geometry.h"

namespace ovrex::window {

// "Maximum of 9 launchpads reached"
std::string max_launchpads_text();

struct ManageLaunchpadsUi {
  std::optional<std::string> selected;  // the launchpad rename, duplicate and export act on
  std::optional<std::string> error;     // shown in the New, Rename and Duplicate windows
  std::vector<config::MultiviewerLaunchpad> launchpads;  // stored order, as of the last reload
  std::vector<std::string> stored_order;  // the stored names in order, as of the last reload or save
  std::string new_name;
  std::optional<std::string> switch_request;                        // a launchpad just created
  std::optional<std::pair<std::string, std::string>> rename_request;  // (old, new) of a rename just done
  std::optional<std::string> duplicate_request;                     // a duplicate just made
  std::string rename_name;
  std::string duplicate_name;
  std::optional<std::string> export_choice;  // the launchpad whose export dialog is shown
  bool show_new = false;
  bool show_order = false;
  bool show_rename = false;
  bool show_duplicate = false;

  // The stored launchpads in stored order; a selection naming none of them is dropped. A failed
  // read keeps the list and shows its error.
  void reload(config::Database& database);
};

// ---- Openers (a card's rename and duplicate buttons) ----
// The manager reloads, then "Rename Launchpad" opens on `name`, with the name as its text.
void open_rename_launchpad(ManageLaunchpadsUi& ui, config::Database& database, const std::string& name);
// A card's duplicate request: the manager reloads and takes the request's window flag,
// selection, name and error.
void apply_duplicate_request(ManageLaunchpadsUi& ui, config::Database& database, const DuplicateRequest& request);

// ---- Submit steps (true: the window closes) ----
bool submit_new_launchpad(ManageLaunchpadsUi& ui, config::Database& database);
// The stored rename and every setting kept under the old name move in one transaction
// (MultiviewerApp::rename_launchpad).
bool submit_rename_launchpad(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine);
bool submit_duplicate_launchpad(ManageLaunchpadsUi& ui, config::Database& database);
// Swaps entry `index` with its upper (or lower) neighbour; false (nothing moved) at the ends.
bool move_launchpad(ManageLaunchpadsUi& ui, std::size_t index, bool up);
// "Save Order": the list's names as the stored order; the error is cleared.
void save_launchpad_order(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine);
// Whether the list's order differs from the stored one: the order window then shows its note
// "Order changed (click Save Order to apply)." until the order is saved or moved back.
bool launchpad_order_changed(const ManageLaunchpadsUi& ui);

// ---- Window bodies (drawn inside the window the host opened) ----
void new_launchpad_window(ManageLaunchpadsUi& ui, config::Database& database, bool& close_request,
                          framework::ShellContext& shell);
void rename_launchpad_window(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine, bool& close_request,
                             framework::ShellContext& shell);
void duplicate_launchpad_window(ManageLaunchpadsUi& ui, config::Database& database, bool& close_request,
                                framework::ShellContext& shell);
void launchpad_order_window(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine, bool& close_request);

// The four windows while their flags are set (New, Rename, Duplicate, Order). kMaxLaunchpads
// (overview_geometry.h) is the most launchpads New and Duplicate store.
void host_launchpad_windows(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine, framework::ShellContext& shell);
// Takes the filled result slots: a created or duplicated launchpad becomes the active launchpad
// with its sources applied to the viewers and its output entry refreshed; a rename was carried
// out whole by its submit, so its slot is only emptied.
void apply_launchpad_requests(ManageLaunchpadsUi& ui, core::MultiviewerApp& engine);

}  // namespace ovrex::window
