/*
 * Expands caption templates in one left-to-right byte scan. Text outside braces is copied as it
 * is, each brace pair is matched against the known tokens and replaced by its value, and anything
 * else is kept verbatim. Time and date come from the given clock, formatted in the given zone or
 * in UTC. The shorter overload supplies the system clock and looks the local zone up only when the
 * template contains {time} or {date}.
 */
#include "output/caption.h"

#include <date/tz.h>

#include <chrono>
#include <charconv>

#include "common/utf8.h"

namespace ovrex::output {

namespace {

std::string local_text(const char* pattern, const Clock& clock, const date::time_zone* zone) {
  // Floored to whole seconds so that %S prints no fractional part.
  const auto now = std::chrono::floor<std::chrono::seconds>(clock.wall_now());
  try {
    if (zone == nullptr) return date::format(pattern, now);
    return date::format(pattern, date::make_zoned(zone, now));
  } catch (...) {
    return {};
  }
}

// One digit after the point, whatever the process's locale says.
std::string one_decimal(float value) {
  // 64 bytes hold any float in fixed form with one decimal; the largest needs 39 digits before the
  // point. For example, 29.97 gives "30.0".
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

}  // namespace

std::string resolve_caption(std::string_view tmpl, std::size_t viewer_index,
                            std::optional<std::string_view> source_name, ndi::TallyState tally,
                            std::optional<Resolution> resolution, float fps, const Clock& clock,
                            const date::time_zone* local_zone) {
  if (trim_unicode_whitespace(tmpl).empty()) return {};
  std::string out;
  out.reserve(tmpl.size() + 32);
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    // Braces are ASCII, so they never occur inside a multi-byte character: a byte scan is a
    // character scan.
    const std::size_t close = tmpl.find('}', i + 1);
    if (close == std::string_view::npos) {
      // The unmatched "{" and everything after it are copied unchanged.
      out.append(tmpl.substr(i));
      break;
    }
    // This is the text strictly between the braces. "{}" gives an empty token, which no branch
    // matches, so it is kept as written; "{a{b}" gives the token "a{b", kept likewise.
    const std::string_view token = tmpl.substr(i + 1, close - i - 1);
    if (token == "source") {
      out.append(source_name ? *source_name : std::string_view("No Source"));
    } else if (token == "viewer") {
      // Index 0 shows as "1".
      out.append(std::to_string(viewer_index + 1));
    } else if (token == "fps") {
      out.append(one_decimal(fps));
    } else if (token == "res") {
      if (resolution) out.append(std::to_string(resolution->first) + "x" + std::to_string(resolution->second));
    } else if (token == "time") {
      out.append(local_text("%H:%M:%S", clock, local_zone));
    } else if (token == "date") {
      out.append(local_text("%d/%m/%Y", clock, local_zone));
    } else if (token == "tally") {
      if (tally == ndi::TallyState::Program) out.append("PROGRAM");
      else if (tally == ndi::TallyState::Preview) out.append("PREVIEW");
    } else {
      out.append(tmpl.substr(i, close - i + 1));
    }
    i = close + 1;
  }
  return out;
}

std::string resolve_caption(std::string_view tmpl, std::size_t viewer_index,
                            std::optional<std::string_view> source_name, ndi::TallyState tally,
                            std::optional<Resolution> resolution, float fps) {
  // The local zone is looked up only when the template asks for the time or the date.
  const date::time_zone* zone = nullptr;
  if (tmpl.find("{time}") != std::string_view::npos || tmpl.find("{date}") != std::string_view::npos) {
    try {
      // current_zone can throw when the local zone cannot be determined; the caption then falls
      // back to UTC.
      zone = date::current_zone();
    } catch (...) {
      zone = nullptr;
    }
  }
  return resolve_caption(tmpl, viewer_index, source_name, tally, resolution, fps, system_clock(), zone);
}

}  // namespace ovrex::output
