/*
 * Converts the layout reference to and from JSON. Reading accepts only a one-key object naming
 * Custom with a string payload, and writing emits that same shape.
 */
#include "config/multiview_layout.h"

#include <array>
#include <string_view>

namespace ovrex::config {

namespace {
constexpr std::array<std::string_view, 1> kMultiviewLayoutNames{"Custom"};
}

Result<MultiviewLayout> read_multiview_layout(const json::Value& value) {
  Result<json::Variant> variant = json::read_variant(value, kMultiviewLayoutNames, "enum MultiviewLayout");
  if (!variant) return make_error(variant.error());
  // Data is null when the input names the variant without a payload, as the bare string "Custom"
  // does; Custom needs its name, so that form is refused.
  if (variant->data == nullptr) return json::invalid_type(value, "newtype variant MultiviewLayout::Custom");
  Result<std::string> name = json::read_string(*variant->data);
  if (!name) return make_error(name.error());
  return MultiviewLayout::custom(std::move(name).value());
}

void write_json(json::Writer& w, const MultiviewLayout& v) {
  w.begin_object().key("Custom").string(v.custom_name).end_object();
}

std::string to_json(const MultiviewLayout& v) {
  json::Writer w;
  write_json(w, v);
  return w.take();
}

}  // namespace ovrex::config
