#include "app/args.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

namespace ovrex::app {

void define_command(CLI::App& app, Args& args) {
  // The flags take no value: "--debug=1" is an error like any other.
  app.add_flag("-f,--fullres", args.fullres,
               "Use full resolution mode (default is proxy mode for lower bandwidth)")
      ->disable_flag_override();
  app.add_flag("-d,--debug", args.debug, "Launch debug single-viewer mode (default is multiviewer)")
      ->disable_flag_override();
  app.add_flag("--designer", args.designer, "Launch layout designer mode")->disable_flag_override();
  app.add_flag("--headless", args.headless,
               "Run in headless mode (no GUI window, output only via NDI/DeckLink + web API)")
      ->disable_flag_override();
  app.set_version_flag("-V,--version", std::string(kCommandName) + " " + kVersion,
                       "Print version information and exit");
}

namespace {

// The parser lets a flag through when it is given its own "true" value ("--debug=true") or an
// empty one ("--debug="); the flags take no value at all, so those are refused like any other
// value. Checked after parsing, so help and version requests are answered as the parser does.
void refuse_flag_values(CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return;  // what follows is not an option
    const size_t eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string::npos) continue;
    const CLI::Option* option = app.get_option_no_throw(arg.substr(0, eq));
    if (option && option != app.get_help_ptr() && option != app.get_version_ptr()) {
      throw CLI::ArgumentMismatch::FlagOverride(option->get_name());
    }
  }
}

}  // namespace

ParseOutcome parse_command_line(int argc, const char* const* argv) {
  ParseOutcome outcome;
  CLI::App app{kAboutText, kCommandName};
  define_command(app, outcome.args);
  try {
    app.parse(argc, argv);
    refuse_flag_values(app, argc, argv);
  } catch (const CLI::CallForHelp& e) {
    outcome.exit = true;
    outcome.status = 0;
    std::cout << app.help() << std::flush;
  } catch (const CLI::CallForAllHelp& e) {
    outcome.exit = true;
    outcome.status = 0;
    std::cout << app.help("", CLI::AppFormatMode::All) << std::flush;
  } catch (const CLI::CallForVersion& e) {
    outcome.exit = true;
    outcome.status = 0;
    std::cout << e.what() << std::endl;
  } catch (const CLI::ParseError& e) {
    outcome.exit = true;
    outcome.status = 2;
    std::cerr << "error: " << e.what() << "\n"
              << "For more information, try '--help'." << std::endl;
  }
  return outcome;
}

}  // namespace ovrex::app
