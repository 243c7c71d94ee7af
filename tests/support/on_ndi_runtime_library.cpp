// Linked into the test programs built to run on the NDI runtime library: before main, the
// process asks for the installed runtime only (OVREX_NDI_RUNTIME=system) and names the folder of
// the loopback runtime built as libndi.so.6 (NDI_RUNTIME_DIR_V6), then makes its choice, so that
// every NDI call of the process, made through the program's code or straight to the NDIlib_*
// names, goes through the loaded library. Child processes inherit both variables (base_env).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "ndi_runtime_loader.h"

namespace {

const bool chosen = [] {
  ::setenv("OVREX_NDI_RUNTIME", "system", 1);
  ::setenv("NDI_RUNTIME_DIR_V6", OVREX_NDI_RUNTIME_LIBRARY_DIR, 1);
  return ndi_runtime::start_runtime().usable;
}();

TEST(RuntimeInUse, IsTheLibraryOfTheRuntimeFolder) {
  const auto& runtime = ndi_runtime::start_runtime();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(runtime.installed);
  EXPECT_TRUE(std::filesystem::equivalent(runtime.library,
                                          std::filesystem::path(OVREX_NDI_RUNTIME_LIBRARY_DIR) / "libndi.so.6"))
      << runtime.library;
  ASSERT_FALSE(runtime.log_lines.empty());
  EXPECT_EQ(runtime.log_lines.back(),
            "Runtime in use: NDI runtime library " + runtime.library + " (" + runtime.version + ")");
}

}  // namespace
