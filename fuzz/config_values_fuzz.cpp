// Configuration values: the legacy configuration file (with the layouts it carries) and the
// texts of single settings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/legacy_config.h"
#include "config/settings_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace ovrex::config;
  (void)decode_legacy_config(text);
  (void)legacy_custom_layouts(text);
  std::optional<std::string> stored{std::string(text)};
  (void)read_bool_setting(stored, false);
  (void)parse_decimal<uint8_t>(text);
  (void)parse_decimal<uint32_t>(text);
  (void)parse_decimal<uint64_t>(text);
  (void)read_decimal_setting<uint16_t>(stored, 7);
  return 0;
}
