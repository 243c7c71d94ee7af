// Loading the installed NDI runtime library by name with dlopen and dlsym, and the switch of the
// NDIlib_* calls between it and the built-in loopback runtime.

#include "ndi_runtime_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "calls.h"

namespace ndi_runtime {
namespace {

// The table the NDIlib_* names go to. Written once by start_runtime before the program's first
// NDI call (under its once-guard); read by every call from any thread.
std::atomic<const Calls*> g_current{nullptr};

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string where_loaded(void* symbol, const std::string& fallback) {
  Dl_info info{};
  if (symbol && ::dladdr(symbol, &info) != 0 && info.dli_fname && *info.dli_fname) return info.dli_fname;
  return fallback;
}

// One candidate: loaded and complete, or the reason it is not used (empty when it is simply not
// there).
struct Attempt {
  std::shared_ptr<const Calls> calls;
  std::string library;
  std::string version;
  std::string refusal;
};

Attempt try_library(const std::string& candidate) {
  Attempt attempt;
  const bool is_path = candidate.find('/') != std::string::npos;
  if (is_path && !is_file(candidate)) return attempt;
  ::dlerror();
  void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    std::string reason = error ? error : "unknown error";
    // A bare name that is not on the search path is simply not installed.
    if (!is_path && reason.find("No such file") != std::string::npos) return attempt;
    attempt.refusal = "cannot load " + candidate + ": " + reason;
    return attempt;
  }
  auto calls = std::make_shared<Calls>();
  std::string missing;
#define NDI_RUNTIME_LOAD_CALL(result, name, params, args)                                        \
  calls->name = reinterpret_cast<result(*) params>(::dlsym(handle, "NDIlib_" #name));           \
  if (!calls->name && missing.empty()) missing = "NDIlib_" #name;
  NDI_RUNTIME_CALLS(NDI_RUNTIME_LOAD_CALL)
#undef NDI_RUNTIME_LOAD_CALL
  attempt.library = where_loaded(reinterpret_cast<void*>(calls->initialize), candidate);
  if (!missing.empty()) {
    attempt.refusal = attempt.library + " lacks the entry point " + missing;
  } else {
    const char* version = calls->version();
    if (!version || !*version) attempt.refusal = attempt.library + " reports no version";
    else attempt.version = version;
  }
  if (!attempt.refusal.empty()) {
    ::dlclose(handle);
    return attempt;
  }
  // The library stays loaded for the life of the process: the runtime is never shut down.
  attempt.calls = std::move(calls);
  return attempt;
}

}  // namespace

const Calls& current_calls() {
  const Calls* calls = g_current.load(std::memory_order_acquire);
  return calls ? *calls : loopback_calls();
}

LoadRequest request_from_environment() {
  LoadRequest request;
  const std::string preference = env_text("OVREX_NDI_RUNTIME");
  if (preference == "loopback") {
    request.preference = Preference::Loopback;
  } else if (preference == "system") {
    request.preference = Preference::System;
  } else if (!preference.empty() && preference != "auto") {
    request.notes.push_back("Unknown OVREX_NDI_RUNTIME value \"" + preference +
                            "\" (loopback, system or auto); using auto");
  }
  for (const char* major : {"6", "5"}) {
    const std::string name = std::string("libndi.so.") + major;
    const std::string dir = env_text((std::string("NDI_RUNTIME_DIR_V") + major).c_str());
    if (!dir.empty()) request.candidates.push_back(dir + (dir.back() == '/' ? "" : "/") + name);
    request.candidates.push_back(name);
  }
  return request;
}

Selection choose_runtime(const LoadRequest& request) {
  Selection selection;
  selection.log_lines = request.notes;
  if (request.preference != Preference::Loopback) {
    for (const auto& candidate : request.candidates) {
      Attempt attempt = try_library(candidate);
      if (!attempt.refusal.empty()) {
        selection.log_lines.push_back("Not using the NDI runtime library: " + attempt.refusal);
        continue;
      }
      if (!attempt.calls) continue;
      selection.usable = true;
      selection.installed = true;
      selection.library = attempt.library;
      selection.version = attempt.version;
      selection.calls = attempt.calls;
      selection.log_lines.push_back("Runtime in use: NDI runtime library " + attempt.library + " (" +
                                    attempt.version + ")");
      return selection;
    }
    if (request.preference == Preference::System) {
      selection.log_lines.push_back(
          "Runtime in use: none (OVREX_NDI_RUNTIME=system and no usable libndi.so.6 or libndi.so.5 found)");
      return selection;
    }
  }
  selection.usable = true;
  selection.calls = std::shared_ptr<const Calls>(&loopback_calls(), [](const Calls*) {});
  selection.log_lines.push_back(
      "Runtime in use: built-in loopback runtime (sources on this machine only; install the NDI runtime "
      "library libndi.so.6 to reach the network)");
  return selection;
}

const Selection& start_runtime() {
  static std::once_flag once;
  static Selection selection;  // written once under `once`, read after it
  std::call_once(once, [] {
    selection = choose_runtime(request_from_environment());
    if (selection.calls) g_current.store(selection.calls.get(), std::memory_order_release);
  });
  return selection;
}

}  // namespace ndi_runtime
