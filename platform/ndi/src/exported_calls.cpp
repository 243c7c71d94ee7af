// The NDIlib_* names themselves: each forwards to the same call of the table in use
// (ndi_runtime::current_calls), so the program's calls reach whichever runtime was chosen.

#include "calls.h"

extern "C" {

#define NDI_RUNTIME_EXPORT_CALL(result, name, params, args) \
  result NDIlib_##name params { return ndi_runtime::current_calls().name args; }
NDI_RUNTIME_CALLS(NDI_RUNTIME_EXPORT_CALL)
#undef NDI_RUNTIME_EXPORT_CALL

}  // extern "C"
