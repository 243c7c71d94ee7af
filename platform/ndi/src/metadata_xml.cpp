// The small XML texts the runtime itself reads and writes: tally, capabilities, PTZ commands.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "ptz_xml.h"
#include "runtime_common.h"

namespace ndi_loopback {

namespace {

// The text of the first element when it is named `name`, from "<name" to its ">"; nullopt when
// the text holds something else.
std::optional<std::string_view> element(std::string_view text, std::string_view name) {
  // Leading whitespace is skipped, so " <ndi_tally .../>" still matches; anything other than '<'
  // before the name means this is not the element.
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text[start] != '<') return std::nullopt;
  std::string_view rest = text.substr(start + 1);
  if (rest.substr(0, name.size()) != name) return std::nullopt;
  // The name must end at whitespace, '/' or '>', so "ndi_tally_x" is not taken for "ndi_tally"; a
  // text ending right after the name is accepted.
  if (rest.size() > name.size()) {
    char after = rest[name.size()];
    if (after != ' ' && after != '/' && after != '>' && after != '\t' && after != '\r' && after != '\n') {
      return std::nullopt;
    }
  }
  size_t end = rest.find('>');
  // The view starts just after the name and stops before '>', or runs to the end when there is
  // none; for <ndi_tally on_program="true"/> it is ' on_program="true"/'.
  return rest.substr(name.size(), end == std::string_view::npos ? std::string_view::npos : end - name.size());
}

// Value of attribute `name` (written name="value" or name='value').
std::optional<std::string_view> attribute(std::string_view element_text, std::string_view name) {
  size_t pos = 0;
  while ((pos = element_text.find(name, pos)) != std::string_view::npos) {
    // A match counts only when whitespace comes before it, so "ptz" inside a longer name such as
    // "has_ptz" is passed over and the search goes on.
    bool starts_word = pos > 0 && (element_text[pos - 1] == ' ' || element_text[pos - 1] == '\t' ||
                                   element_text[pos - 1] == '\n' || element_text[pos - 1] == '\r');
    size_t p = pos + name.size();
    while (p < element_text.size() && element_text[p] == ' ') ++p;
    if (starts_word && p < element_text.size() && element_text[p] == '=') {
      ++p;
      while (p < element_text.size() && element_text[p] == ' ') ++p;
      if (p < element_text.size() && (element_text[p] == '"' || element_text[p] == '\'')) {
        char quote = element_text[p];
        size_t end = element_text.find(quote, p + 1);
        // A quote with no closing quote yields no value here; the search moves past this
        // occurrence.
        if (end != std::string_view::npos) return element_text.substr(p + 1, end - p - 1);
      }
    }
    pos += name.size();
  }
  return std::nullopt;
}

// A missing attribute and any value other than "true" or "1" both read as false.
bool is_true(std::optional<std::string_view> value) { return value && (*value == "true" || *value == "1"); }

std::string number(float value) {
  char buf[32];
  // to_chars without a format gives the shortest text that reads back as the same float; if it
  // fails, "0" is written.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

std::string tally_xml(bool on_program, bool on_preview) {
  return std::string("<ndi_tally on_program=\"") + (on_program ? "true" : "false") + "\" on_preview=\"" +
         (on_preview ? "true" : "false") + "\"/>";
}

bool parse_tally_xml(std::string_view text, NDIlib_tally_t* tally) {
  auto found = element(text, "ndi_tally");
  if (!found) return false;
  tally->on_program = is_true(attribute(*found, "on_program"));
  tally->on_preview = is_true(attribute(*found, "on_preview"));
  return true;
}

bool parse_capabilities_xml(std::string_view text, bool* ptz) {
  auto found = element(text, "ndi_capabilities");
  if (!found) return false;
  *ptz = is_true(attribute(*found, "ptz"));
  return true;
}

std::string ptz_xml(std::string_view command, std::initializer_list<PtzValue> values) {
  std::string xml = "<";
  xml += command;
  for (const auto& value : values) {
    xml += ' ';
    xml += value.name;
    xml += "=\"";
    // Index values are written as integers and all others as floats, each in double quotes; the
    // command and the names are inserted as given, without escaping.
    xml += value.is_index ? std::to_string(value.index) : number(value.value);
    xml += '"';
  }
  xml += "/>";
  return xml;
}

}  // namespace ndi_loopback
