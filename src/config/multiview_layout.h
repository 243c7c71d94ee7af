#pragma once
// The layout reference held by the configuration: a layout named by text, built-in or custom.

#include <string>
#include <utility>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace ovrex::config {

// An enumeration with the single variant `Custom`, which carries the layout's name.
struct MultiviewLayout {
  std::string custom_name;

  static MultiviewLayout custom(std::string name) { return MultiviewLayout{std::move(name)}; }
  std::string name() const { return custom_name; }
  bool operator==(const MultiviewLayout&) const = default;
};

// Only {"Custom":"<name>"} is accepted: the bare string "Custom", any other string and an
// object with any other key are refused.
Result<MultiviewLayout> read_multiview_layout(const json::Value& value);

void write_json(json::Writer& w, const MultiviewLayout& v);
// {"Custom":"<name>"}
std::string to_json(const MultiviewLayout& v);

}  // namespace ovrex::config
