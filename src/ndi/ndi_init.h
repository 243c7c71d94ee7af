#pragma once
// The once-per-process start of the NDI runtime.

namespace ovrex::ndi {

// The first call chooses the runtime (the installed NDI runtime library, else the built-in
// loopback runtime; see ndi_runtime_loader.h), writes which one is in use to the log, runs
// NDIlib_initialize and keeps its result; every call returns that result. With
// OVREX_NDI_RUNTIME=system and no usable library the result is false. Concurrent first calls wait
// for the one start. A failure is final: the runtime is never started again, and never shut down.
bool ensure_ndi_initialized();

}  // namespace ovrex::ndi
