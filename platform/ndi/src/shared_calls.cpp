// In the loopback runtime built as a shared library (libndi.so.6), the NDIlib_* names always go
// to the loopback's own calls.

#include "calls.h"

namespace ndi_runtime {

const Calls& current_calls() { return loopback_calls(); }

}  // namespace ndi_runtime
