#pragma once
// The layouts table as one read gave it: the rows that read as layouts, and the names of the rows
// that are stored but do not read. A row that does not read is still stored: it is never taken
// for a deleted layout, and no write of the program replaces it unasked.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/custom_layout.h"

namespace ovrex::config {

struct StoredLayouts {
  // The rows that read as layouts, in table order.
  std::vector<CustomLayout> layouts;
  // The names of the rows whose boxes do not read (not UTF-8 text, above kParsedTextMaxBytes, or
  // not a box list), in table order. A row whose name does not read as UTF-8 text names no layout
  // the program can name; it is in neither list.
  std::vector<std::string> unreadable;

  // A row of that name is stored, readable or not.
  bool holds(std::string_view name) const {
    return std::any_of(layouts.begin(), layouts.end(), [&](const CustomLayout& l) { return l.name == name; }) ||
           std::find(unreadable.begin(), unreadable.end(), name) != unreadable.end();
  }
};

}  // namespace ovrex::config
