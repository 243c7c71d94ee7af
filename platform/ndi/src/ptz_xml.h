// PTZ commands as XML texts: one element per command, its values as attributes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ndi_loopback {

struct PtzValue {
  std::string_view name;
  float value = 0;
  uint32_t index = 0;
  bool is_index = false;

  PtzValue(std::string_view n, float v) : name(n), value(v) {}
  PtzValue(std::string_view n, uint32_t i) : name(n), index(i), is_index(true) {}
};

// "<command name="value" .../>", floats in their shortest exact form.
std::string ptz_xml(std::string_view command, std::initializer_list<PtzValue> values);

}  // namespace ndi_loopback
