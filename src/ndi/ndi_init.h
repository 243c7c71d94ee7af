#pragma once
// The once-per-process start of the NDI runtime.

namespace ovrex::ndi {

// The first call runs NDIlib_initialize and keeps its result; every call returns that result.
// Concurrent first calls wait for the one start. A failure is final: the runtime is never
// started again, and never shut down.
bool ensure_ndi_initialized();

}  // namespace ovrex::ndi
