#pragma once
// The command line: four flags, nothing else.

#include <string>
#include <vector>

#include "common/version.h"

namespace CLI {
class App;
}

namespace ovrex::app {

inline constexpr const char* kCommandName = "quarn-ovrex";
inline constexpr const char* kVersion = kProgramVersion;
inline constexpr const char* kAboutText = "A high-performance NDI multiviewer";

struct Args {
  bool fullres = false;
  bool debug = false;
  bool designer = false;
  bool headless = false;
};

// Adds the four flags, in order, to `app` (created with the command's name and about text)
// and sets the version option.
void define_command(CLI::App& app, Args& args);

// What parsing decided: run with the arguments, or exit with a status.
struct ParseOutcome {
  Args args;
  bool exit = false;  // help, version or an error was handled: exit with `status`
  int status = 0;     // 0 after help or version, 2 after an error
};

// Parses argv (argv[0] is the program path). Help and version text go to standard output,
// an error message to standard error.
ParseOutcome parse_command_line(int argc, const char* const* argv);

}  // namespace ovrex::app
