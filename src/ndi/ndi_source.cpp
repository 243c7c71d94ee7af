/*
 * Turns the runtime's raw source texts into records, orders the records, and formats texts for
 * JSON and log output. `utf8_lossy` walks the bytes with `sequence_at`, copying each well-formed
 * UTF-8 sequence and emitting one U+FFFD for each maximal invalid prefix. `source_from_runtime`
 * applies it to both texts and fills in the defaults for null pointers.
 */
#include "ndi/ndi_source.h"

#include <algorithm>
#include <cstdio>

#include "common/json_writer.h"

namespace ovrex::ndi {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid sequence at `i`, or of the maximal invalid prefix (then `valid` is false).
std::size_t sequence_at(std::string_view s, std::size_t i, bool& valid) {
  const auto lead = static_cast<unsigned char>(s[i]);
  valid = false;
  std::size_t need = 0;
  // The range of the second byte is narrowed to reject overlong forms and surrogates. After E0 it
  // must be A0–BF, after ED 80–9F, after F0 90–BF, and after F4 80–8F, which stops code points
  // above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) {
    valid = true;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  for (; n < need; ++n) {
    // A sequence cut off by the end of the input is one invalid prefix. For example, a trailing
    // "\xE2\x82" gives n=2, so a single U+FFFD replaces both bytes.
    if (i + n >= s.size()) return n;
    const auto c = static_cast<unsigned char>(s[i + n]);
    // For example, E0 80 stops at n=1: only the lead is replaced, and the 80 is then checked again
    // as a lead and replaced on its own.
    if (n == 1 ? (c < lo || c > hi) : !is_continuation(c)) return n;
  }
  valid = true;
  return need;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid = false;
    const std::size_t n = sequence_at(bytes, i, valid);
    if (valid) {
      out.append(bytes.substr(i, n));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += n;
  }
  return out;
}

NdiSource source_from_runtime(const char* name, const char* url) {
  NdiSource source;
  source.name = name ? utf8_lossy(name) : std::string("Unknown");
  source.url = url ? utf8_lossy(url) : std::string();
  return source;
}

bool is_local_source(const NdiSource& source) {
  const std::string& url = source.url;
  return url.find("127.0.0.1") != std::string::npos || url.find("localhost") != std::string::npos ||
         url.find("::1") != std::string::npos;
}

void sort_sources(std::vector<NdiSource>& sources) {
  std::stable_sort(sources.begin(), sources.end(), [](const NdiSource& a, const NdiSource& b) {
    const bool la = is_local_source(a), lb = is_local_source(b);
    // When exactly one of the two is local, `a` sorts first only if it is the local one.
    if (la != lb) return la;
    return a.name < b.name;  // std::string compares bytes as unsigned char
  });
}

void write_json(json::Writer& writer, const NdiSource& source) {
  writer.begin_object().key("name").string(source.name).key("url").string(source.url).end_object();
}

std::string quoted_for_log(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace ovrex::ndi
