#pragma once
// What the multiviewer frame does with the results the hosted windows leave behind: a launchpad
// created, renamed or duplicated in the launchpad windows, a layout chosen or created in "Manage
// Custom Layouts".
//
// Threading: main thread only.

#include <string>

#include "core/multiviewer_app.h"
#include "designer/manage_layouts.h"

namespace ovrex::window {

// A launchpad just created (or duplicated) becomes the active and last active launchpad; its
// output entry is brought up to date and the configuration saved. Its sources are not applied:
// the screen already shows what the new launchpad holds.
void apply_created_launchpad(core::MultiviewerApp& app, const std::string& name);
// A launchpad renamed from `old_name` to `new_name`: its output entry, the active and last active
// names, its NDI output, disabled and DeckLink switches, its audio source and its docked meter
// strip follow the new name, and are saved.
void apply_launchpad_rename(core::MultiviewerApp& app, const std::string& old_name, const std::string& new_name);
// The results of "Manage Custom Layouts", each taken when read: a layout to load (the active
// launchpad's sources are saved first), then a layout just created (the designer opens).
void apply_manage_layouts_results(core::MultiviewerApp& app, designer::ManageLayoutsUi& manage);

}  // namespace ovrex::window
