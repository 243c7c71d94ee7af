#pragma once
// The three windowed run modes: their window options, application names and creators, handed to
// the window shell.

#include <string_view>

#include "app/args.h"
#include "app/run_mode.h"
#include "framework/shell.h"

namespace ovrex::app {

// The window icon stored in the executable (PNG).
std::string_view embedded_icon_png();
// The icon decoded into 8-bit RGBA; stops the program with "Failed to load icon: <reason>"
// (exit status 101) when it cannot be decoded.
framework::Icon load_icon_or_exit(std::string_view png);

// The name under which the shell identifies the application (the window's class).
std::string_view window_app_name(RunMode mode);
framework::WindowOptions window_options(RunMode mode, framework::Icon icon);

// Opens the mode's window and runs it until it closes; the process's exit status (1 with
// "Error: <description>" on standard error when the window system fails, also on the terminal when
// standard error goes to the log, followed by a hint about --headless when no display is named).
int run_window_mode(RunMode mode, const Args& args, int argc, const char* const* argv);

}  // namespace ovrex::app
