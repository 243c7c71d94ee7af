#pragma once
// Which of the four run modes the command line selects, and the lines it announces.

#include <string>
#include <vector>

#include "app/args.h"

namespace ovrex::app {

enum class RunMode { Headless, Designer, DebugViewer, Multiviewer };

// Precedence: headless, then designer, then debug, else the multiviewer window.
RunMode choose_run_mode(const Args& args);

// The lines printed on standard output before the mode starts.
std::vector<std::string> banner_lines(RunMode mode, const Args& args);

}  // namespace ovrex::app
