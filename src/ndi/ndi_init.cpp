#include "ndi/ndi_init.h"

#include <mutex>

#include "ndi_runtime.h"

namespace ovrex::ndi {

bool ensure_ndi_initialized() {
  static std::once_flag once;
  static bool started = false;  // written once under `once`, read after it
  std::call_once(once, [] { started = NDIlib_initialize(); });
  return started;
}

}  // namespace ovrex::ndi
