#pragma once
// Grouping discovered sources by the machine that sends them: the host of a source URL and the
// menu label of a group of sources on one host. Pure functions on text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovrex::ndi {

// The host of a source URL ("192.168.1.20:5961" -> "192.168.1.20"), lower-cased (ASCII letters).
std::string source_host(std::string_view url);

// "host — PREFIX (count)" when every name starts with the same machine part (the text before
// " (" or "("), that part is not empty and a name has "(" or "["; else "host (count)".
std::string source_group_label(std::string_view host, const std::vector<std::string>& names, uint64_t count);

}  // namespace ovrex::ndi
