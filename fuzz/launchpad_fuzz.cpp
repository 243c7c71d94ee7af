// The launchpad texts: an exported launchpad file and a stored source list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/launchpad_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace ovrex::config;
  if (auto launchpad = decode_launchpad_file(text)) (void)encode_launchpad_file(*launchpad);
  if (auto sources = decode_source_list(text)) (void)encode_source_list(*sources);
  return 0;
}
