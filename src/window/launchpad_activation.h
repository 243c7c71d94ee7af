#pragma once
// Making a stored launchpad the active one, as choosing it in the Launchpads menu does, and the
// window's timed status line that the launchpad operations, and the window's changes the database
// refuses, report their failures in.

#include <string>

#include "config/launchpad.h"
#include "core/multiviewer_app.h"

namespace ovrex::window {

// The engine's switch to `launchpad` (MultiviewerApp::activate_launchpad); when the database
// refuses the choice, nothing changes and the status line shows the database's message.
// `save_previous` false: the caller saved the previous launchpad's sources already.
void activate_launchpad(core::MultiviewerApp& engine, const config::MultiviewerLaunchpad& launchpad,
                        bool save_previous = true);

// activate_launchpad with the record stored under `name` (read in the stored order), followed by
// a refresh of its output entry. False (and nothing changed) when no launchpad has that name.
bool activate_stored_launchpad(core::MultiviewerApp& engine, const std::string& name, bool save_previous = true);

// The status line's text for the next 6 seconds.
void set_status(core::MultiviewerApp& engine, std::string text);
// The failure's message on the status line; nothing when `status` is a success. True on success.
bool show_if_failed(core::MultiviewerApp& engine, const Status& status);
void clear_status(core::MultiviewerApp& engine);

}  // namespace ovrex::window
