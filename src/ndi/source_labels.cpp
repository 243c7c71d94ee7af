#include "ndi/source_labels.h"

#include <optional>

namespace ovrex::ndi {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `pos` and its length in bytes; nullopt for a byte that does not
// start a well-formed sequence (it counts as no white space).
std::optional<std::pair<char32_t, size_t>> decode_at(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > text.size()) return std::nullopt;
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  return std::pair{c, length};
}

// Start of the code point that ends just before `end`.
size_t previous_start(std::string_view text, size_t end) {
  size_t pos = end - 1;
  while (pos > 0 && end - pos < 4 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->first)) break;
    begin += decoded->second;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = previous_start(text, end);
    auto decoded = decode_at(text, start);
    if (start < begin || !decoded || start + decoded->second != end || !is_white_space(decoded->first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view machine_part(std::string_view name) {
  size_t open = name.find(" (");
  if (open != std::string_view::npos) return trim_white_space(name.substr(0, open));
  open = name.find('(');
  if (open != std::string_view::npos) return trim_white_space(name.substr(0, open));
  return name;
}

}  // namespace

std::string source_host(std::string_view url) {
  std::string_view text = url;
  if (size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  std::string_view host;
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
  if (agree && !common.empty() && bracketed) {
    label += " \u2014 ";
    label += common;
  }
  label += " (" + std::to_string(count) + ")";
  return label;
}

}  // namespace ovrex::ndi
