#pragma once
// A discovered NDI source and the order in which a discovery pass lists sources.

#include <string>
#include <string_view>
#include <vector>

namespace ovrex::json {
class Writer;
}

namespace ovrex::ndi {

struct NdiSource {
  std::string name;  // "Unknown" when the runtime gave none
  std::string url;   // an address with a port; empty when the runtime gave none
  bool operator==(const NdiSource&) const = default;
};

// The record of the runtime's texts (either may be null), decoded as UTF-8 with every invalid
// sequence replaced by U+FFFD.
NdiSource source_from_runtime(const char* name, const char* url);

// Local sources are those whose URL contains "127.0.0.1", "localhost" or "::1".
bool is_local_source(const NdiSource& source);
// Stable order: local sources first, then by the bytes of the name.
void sort_sources(std::vector<NdiSource>& sources);

// {"name": ..., "url": ...}
void write_json(json::Writer& writer, const NdiSource& source);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// `text` in double quotes with quotes, backslashes and control characters escaped, as log lines
// show names and keys.
std::string quoted_for_log(std::string_view text);

}  // namespace ovrex::ndi
