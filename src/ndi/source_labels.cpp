/*
 * Derives a host key and a menu label from the text of discovered sources. source_host strips the
 * scheme, path and port from a URL and lower-cases ASCII letters. source_group_label joins a host
 * with the machine part shared by every name in the group and the group's count.
 */
#include "ndi/source_labels.h"

#include <optional>

#include "common/utf8.h"

namespace ovrex::ndi {

namespace {

// The text before the first " (", or failing that before the first "(", trimmed: "STUDIO (Cam 1)"
// gives "STUDIO". A name with neither is returned whole and untrimmed.
std::string_view machine_part(std::string_view name) {
  size_t open = name.find(" (");
  if (open != std::string_view::npos) return trim_unicode_whitespace(name.substr(0, open));
  open = name.find('(');
  if (open != std::string_view::npos) return trim_unicode_whitespace(name.substr(0, open));
  return name;
}

}  // namespace

std::string source_host(std::string_view url) {
  std::string_view text = url;
  if (size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  std::string_view host;
  // "]:" marks a bracketed IPv6 host with a port: "[fe80::1]:5961" gives "fe80::1". Otherwise a
  // bare "[...]" loses its brackets, and any other text loses everything from its last colon.
  if (size_t close = authority.find("]:"); close != std::string_view::npos) {
    host = close == 0 ? std::string_view() : authority.substr(1, close - 1);
  } else if (!authority.empty() && authority.front() == '[' && authority.back() == ']' && authority.size() >= 2) {
    host = authority.substr(1, authority.size() - 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
  } else {
    host = authority;
  }
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string source_group_label(std::string_view host, const std::vector<std::string>& names, uint64_t count) {
  bool agree = !names.empty();
  std::string_view common;
  bool bracketed = false;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view prefix = machine_part(names[i]);
    if (i == 0) {
      common = prefix;
    } else if (prefix != common) {
      agree = false;
    }
    if (names[i].find_first_of("([") != std::string::npos) bracketed = true;
  }
  std::string label(host);
  // Names "A" and "A" give "host (2)" even though they agree, because no name contains "(" or "[".
  if (agree && !common.empty() && bracketed) {
    label += " \u2014 ";
    label += common;
  }
  label += " (" + std::to_string(count) + ")";
  return label;
}

}  // namespace ovrex::ndi
