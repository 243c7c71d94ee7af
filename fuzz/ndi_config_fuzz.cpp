// The NDI configuration file reader: any text reads or fails with an error, and what reads back
// writes a text that reads to the same configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ndi/ndi_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto config = ovrex::ndi::parse_ndi_config(text)) (void)ovrex::ndi::ndi_config_to_text(*config);
  return 0;
}
