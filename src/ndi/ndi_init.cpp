/*
 * Starts the NDI runtime at most once per process, behind a `std::once_flag`, and returns the same
 * cached result to every caller.
 */
#include "ndi/ndi_init.h"

#include <mutex>

#include "common/log.h"
#include "ndi_runtime.h"
#include "ndi_runtime_loader.h"

namespace ovrex::ndi {

bool ensure_ndi_initialized() {
  static std::once_flag once;
  static bool started = false;  // written once under `once`, read after it
  std::call_once(once, [] {
    const ndi_runtime::Selection& runtime = ndi_runtime::start_runtime();
    for (const auto& line : runtime.log_lines) log_line("[NDI] ", line);
    // `NDIlib_initialize` runs only when the chosen runtime is usable, because `&&`
    // short-circuits.
    started = runtime.usable && NDIlib_initialize();
  });
  return started;
}

}  // namespace ovrex::ndi
