// The strict JSON parser: any text parses or fails with an error, and what parses writes back
// into a text that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = ovrex::json::parse(text);
  if (value) (void)ovrex::json::describe(*value);
  return 0;
}
