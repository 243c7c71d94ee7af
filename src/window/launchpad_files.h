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

// The purposes of the launchpad file dialogs' requests.
inline constexpr const char* kImportLaunchpadChoice = "import launchpad";
inline constexpr const char* kExportLaunchpadChoice = "export launchpad";

// "⬆ Import Launchpad...": shows the open dialog (starting in the launchpads folder) without
// waiting for it; the file chosen is imported by take_launchpad_file_answers in the frame the
// dialog closes. True when that happened at once (a dialog that answers at once): the menu closes.
bool import_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs);
// The import of a chosen file: stores the launchpad it holds and makes it the active launchpad.
// Failures become the status line and change nothing stored; a file whose launchpad name is blank
// or holds a NUL or another control character (config::launchpad_name_fault) is one.
void import_launchpad_file(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::filesystem::path& file);

// "⬇ Export Launchpad...": shows the save dialog for `target` without waiting for it; the stored
// record of `target` is written to the file picked (replacing it) in the frame the dialog closes.
void export_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::string& target,
                      designer::FileDialog& dialogs);
// The export of `target` to a chosen file. Failures become the status line.
void export_launchpad_file(core::MultiviewerApp& engine, const std::string& target, const std::filesystem::path& file);

// Every frame: the answers of the import and export dialogs that have closed, acted on. True
// when a file was imported now. Never waits.
bool take_launchpad_file_answers(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, designer::FileDialog& dialogs);

}  // namespace ovrex::window
