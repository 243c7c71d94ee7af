#pragma once
// The configuration file of earlier versions, "quarn-ovrex-config.json": one JSON document
// holding a whole configuration. It is only ever read, to carry it into the database.

#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/multiviewer_config.h"

namespace ovrex::config {

// The whole file as a configuration record: an object whose members are the record's keys (or
// their earlier names), or an array of the 47 field values in order. Absent keys take the file's
// defaults (which differ from the settings table's in two places: no viewer sources and an output
// frame rate of 0). Any fault refuses the whole file; the error is the JSON reader's message.
Result<MultiviewerConfig> decode_legacy_config(std::string_view text);

// Only the member "custom_layouts" of a file whose top-level value is an object holding it as an
// array: each element that reads as a layout, in order; the others are left out. Any other file
// gives none. The other members are not looked at.
std::vector<CustomLayout> legacy_custom_layouts(std::string_view text);

}  // namespace ovrex::config
