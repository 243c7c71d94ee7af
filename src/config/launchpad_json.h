#pragma once
// The JSON forms of a launchpad: its source list as stored in the launchpads table, and the
// launchpad file that the window exports and imports (and that earlier versions kept in the
// "pads" and "pages" folders).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/launchpad.h"

namespace ovrex::config {

using SourceList = std::vector<std::optional<std::string>>;

// Compact JSON array: null for an empty slot, else the source name as a JSON string; "[]" when empty.
std::string encode_source_list(const SourceList& sources);
// The stored source list; nullopt when the text is not an array of strings and nulls.
std::optional<SourceList> decode_source_list(std::string_view text);

// A launchpad file: an object with "name", "layout" and "quadrant_sources" (each once, other keys
// ignored), or an array of those three values in that order. The error names the missing or
// repeated key.
Result<MultiviewerLaunchpad> decode_launchpad_file(std::string_view text);
// The export form: the three keys in order, pretty-printed with two-space indentation.
std::string encode_launchpad_file(const MultiviewerLaunchpad& launchpad);

}  // namespace ovrex::config
