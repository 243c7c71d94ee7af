// The start of the NDI runtime, chosen the same way as in the program.

#include <cstdio>

#include "modes.h"
#include "ndi_runtime_loader.h"

namespace ndi_test_source {

bool start_ndi() {
  const ndi_runtime::Selection& runtime = ndi_runtime::start_runtime();
  for (const auto& line : runtime.log_lines) std::fprintf(stderr, "ndi-test-source: %s\n", line.c_str());
  if (!runtime.usable || !NDIlib_initialize()) {
    std::fprintf(stderr, "ndi-test-source: Failed to initialize NDI\n");
    return false;
  }
  return true;
}

}  // namespace ndi_test_source
