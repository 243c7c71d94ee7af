// The layout records: a layout file's text read as one layout, a list of layouts, or a box list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_reader.h"
#include "config/custom_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace ovrex::config;
  if (auto value = ovrex::json::parse(text)) {
    if (auto layout = CustomLayout::deserialize(*value)) {
      // What reads back must write and read again to the same record.
      auto again = ovrex::json::decode(encode_layout_pretty(*layout), CustomLayout::deserialize);
      if (!again || !(*again == *layout)) __builtin_trap();
    }
    (void)read_layout_list(*value);
    (void)read_boxes(*value);
  }
  if (auto boxes = decode_boxes(text)) (void)encode_boxes_compact(*boxes);
  return 0;
}
