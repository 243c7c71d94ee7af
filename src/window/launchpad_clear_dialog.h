#pragma once
// The confirmation panel of a launchpad card's delete button ("Clear Launchpad?") and the removal
// it performs. The overview draws the panel while a clear is pending.

#include <optional>
#include <string>

#include "core/multiviewer_app.h"
#include "window/launchpad_manager.h"

namespace ovrex::window {

// Removes the stored launchpad and its entries in the stored order (one transaction), then,
// whatever that outcome: its output entries go with their mixer and encoders stopped and both
// audio taps released, it stops being the active and the last active launchpad, and the manager
// reloads. A failed removal is shown as "Failed to clear launchpad: {}" in the status line.
void clear_launchpad(core::MultiviewerApp& engine, ManageLaunchpadsUi& ui, const std::string& name);

// The panel's content while `pending` names a launchpad: "Clear" runs clear_launchpad, both
// buttons empty `pending`. In a dialog window the buttons are its footer.
void clear_launchpad_dialog(std::optional<std::string>& pending, core::MultiviewerApp& engine, ManageLaunchpadsUi& ui);
// The width the panel's content takes for the launchpad `name`: its longest line, at least 320.
float clear_launchpad_panel_width(const std::string& name);

}  // namespace ovrex::window
