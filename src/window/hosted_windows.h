#pragma once
// What the multiviewer frame does with the results "Manage Custom Layouts" leaves behind: a
// layout chosen or created. (The launchpad windows' results are applied by the launchpad manager.)
//
// Threading: main thread only.

#include <string>

#include "core/multiviewer_app.h"
#include "designer/manage_layouts.h"

namespace ovrex::window {

// The results of "Manage Custom Layouts", each taken when read: a layout to load (the active
// launchpad's sources are saved first), then a layout just created (the designer opens).
void apply_manage_layouts_results(core::MultiviewerApp& app, designer::ManageLayoutsUi& manage);

}  // namespace ovrex::window
