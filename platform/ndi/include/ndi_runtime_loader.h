// Chooses the NDI runtime behind the NDIlib_* calls of ndi_runtime.h: the NDI runtime library
// installed on the machine (libndi.so.6, or libndi.so.5), or the loopback runtime built into this
// library, which sees sources on this machine only.
//
// Where the installed runtime is looked for, in order: $NDI_RUNTIME_DIR_V6/libndi.so.6, then
// libndi.so.6 on the library search path, then the same for libndi.so.5 with NDI_RUNTIME_DIR_V5.
// A library is used only when every call of ndi_runtime.h is found in it by name and it reports a
// version. OVREX_NDI_RUNTIME=loopback|system|auto (default auto) forces the choice: "loopback"
// never looks for a library, "system" uses no runtime at all when no library is usable, and
// "auto" falls back to the loopback runtime.
//
// The program's own helpers for the loopback runtime (ndi_test_control.h, the rendezvous
// directory) act on the built-in runtime only; they mean nothing while the installed one is in use.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ndi_runtime {

struct Calls;

enum class Preference { Auto, Loopback, System };

// What to load: the preference and the places to try, in order (a path to a file, or a bare
// library name looked up on the library search path).
struct LoadRequest {
  Preference preference = Preference::Auto;
  std::vector<std::string> candidates;
  // Lines to write to the log about the request itself (an unknown OVREX_NDI_RUNTIME value).
  std::vector<std::string> notes;
};

// The request the environment makes: OVREX_NDI_RUNTIME, NDI_RUNTIME_DIR_V6, NDI_RUNTIME_DIR_V5.
// An unknown OVREX_NDI_RUNTIME value counts as "auto", with a note saying so.
LoadRequest request_from_environment();

// The outcome of a choice.
struct Selection {
  bool usable = false;     // false only when "system" was asked for and no library is usable
  bool installed = false;  // true: an NDI runtime library, false: the built-in loopback runtime
  std::string library;     // the file of the library in use (installed only)
  std::string version;     // what the library's NDIlib_version reported (installed only)
  // Log lines, in order: the request's notes, every library found and refused with the reason,
  // then one line saying which runtime is in use (or that none is).
  std::vector<std::string> log_lines;
  std::shared_ptr<const Calls> calls;  // the table to install; null when not usable
};

// Tries the request's candidates and decides; touches nothing process-wide. A library that is
// chosen stays loaded for the life of the process (the runtime is never shut down); its table
// lives as long as the selection holding it.
Selection choose_runtime(const LoadRequest& request);

// The first call chooses from the environment and makes the NDIlib_* calls go to the chosen
// runtime; every call returns that first selection. Concurrent first calls wait for the one
// choice. Call it before any other NDI call of the process; until then the calls go to the
// built-in loopback runtime.
const Selection& start_runtime();

}  // namespace ndi_runtime
