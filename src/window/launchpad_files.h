#pragma once
// Launchpad files: the import and export of one launchpad as a launchpad file through the native
// open and save dialogs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/multiviewer_app.h"
#include "designer/file_dialog.h"
#include "window/launchpad_manager.h"

namespace ovrex::window {

inline constexpr const char* kLaunchpadFilterName = "Ovrex Launchpad";
// Exported files end in the first; import also takes the older two.
inline const std::vector<std::string> kExportExtensions = {"ovrexlaunchpad"};
inline const std::vector<std::string> kImportExtensions = {"ovrexlaunchpad", "ovrexpad", "ovrexpage"};

// "{}.ovrexlaunchpad" with the launchpad's name made safe as a file name: path separators, NUL
// and control characters become "_", and so do leading dots.
std::string proposed_export_name(const std::string& launchpad_name);

// The launchpad export acts on: the manager's selection, else the active launchpad, when it names
// one of `launchpads`; none otherwise (the entry is disabled).
std::optional<std::string> export_target(const ManageLaunchpadsUi& ui, const std::optional<std::string>& active,
                                         const std::vector<config::MultiviewerLaunchpad>& launchpads);

// "⬆ Import Launchpad...": picks a file (starting in the launchpads folder), stores the launchpad
// it holds and makes it the active launchpad. Failures become the status line and change nothing
// stored. True when a file was chosen (the menu closes).
bool import_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs);
// The import of a chosen file.
void import_launchpad_file(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::filesystem::path& file);

// "⬇ Export Launchpad...": writes the stored record of `target` to the file the user picks
// (replacing it). Failures become the status line.
void export_launchpad(core::MultiviewerApp& engine, const std::string& target, designer::FileDialog& dialogs);

}  // namespace ovrex::window
