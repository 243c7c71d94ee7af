// The stand-in's display modes and the parsing of OVREX_DECKLINK_DEVICES.

#include <charconv>
#include <string_view>

#include "decklink_driver.h"
#include "standin.h"

namespace decklink_standin {
namespace {

using decklink_driver::fourcc;

// Builds a named preset; the name is always set, so add_modes can match every table entry by name.
ModeSpec mode(const char* name, std::int32_t w, std::int32_t h, std::int64_t scale, std::int64_t duration,
              std::uint32_t code) {
  return ModeSpec{w, h, scale, duration, code, std::string(name)};
}

// Index ranges of the sets in preset_modes().
constexpr std::size_t kSdEnd = 5;
// The table holds 5 SD entries, then 13 1080 and 3 720 entries, so SD ends at 5 and HD at 5 + 13 +
// 3 = 21; "hd" therefore includes the SD modes, and "uhd" or "all" take all 30.
constexpr std::size_t kHdEnd = 21;

// Splits at every separator and keeps empty parts: "a;;b" gives "a", "", "b", and empty text gives
// one empty part, so callers must skip or ignore empty pieces themselves.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Strips only spaces and tabs; other whitespace such as newlines stays part of the text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Succeeds only when from_chars consumes the whole text, so "25x" or " 25" is rejected.
template <class T>
bool number(std::string_view s, T* out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// WIDTHxHEIGHT@N/D: a mode without a name, with a code of its own.
std::optional<ModeSpec> custom_mode(std::string_view token, int ordinal) {
  // Uses the first occurrence of each separator and needs them in the order x, @, /:
  // "1280x720@50/1" has x at 4, @ at 8 and / at 11, giving width 1280, height 720, time scale 50,
  // frame duration 1.
  auto x = token.find('x');
  auto at = token.find('@');
  auto slash = token.find('/');
  if (x == std::string_view::npos || at == std::string_view::npos || slash == std::string_view::npos || x > at ||
      at > slash) {
    return std::nullopt;
  }
  ModeSpec m;
  // Every part must be a whole number, and width, height and frame duration must be above zero;
  // otherwise the token adds no mode.
  if (!number(token.substr(0, x), &m.width) || !number(token.substr(x + 1, at - x - 1), &m.height) ||
      !number(token.substr(at + 1, slash - at - 1), &m.time_scale) ||
      !number(token.substr(slash + 1), &m.frame_duration) || m.width <= 0 || m.height <= 0 ||
      m.frame_duration <= 0) {
    return std::nullopt;
  }
  // The code is 'u' plus the last three decimal digits of the ordinal, the device's mode count
  // before this one: in "720p50+1280x720@50/1" the custom mode has ordinal 1 and code fourcc('u',
  // '0', '0', '1').
  m.code = fourcc('u', static_cast<char>('0' + ordinal / 100 % 10), static_cast<char>('0' + ordinal / 10 % 10),
                  static_cast<char>('0' + ordinal % 10));
  return m;
}

// Set names are tried first, then preset names, then the custom syntax; a token matching none adds
// nothing, and repeats add a mode again, so "hd+720p50" lists 720p50 twice.
void add_modes(std::string_view token, std::vector<ModeSpec>& out) {
  const auto& table = preset_modes();
  auto range = [&](std::size_t from, std::size_t to) { out.insert(out.end(), table.begin() + from, table.begin() + to); };
  if (token == "sd") return range(0, kSdEnd);
  if (token == "hd") return range(0, kHdEnd);
  if (token == "uhd" || token == "all") return range(0, table.size());
  for (const auto& m : table) {
    if (m.name == token) {
      out.push_back(m);
      return;
    }
  }
  if (auto m = custom_mode(token, static_cast<int>(out.size()))) out.push_back(*m);
}

}  // namespace

// Built once on first use and kept for the process; the order matters because the sets are index
// ranges and devices list modes in this order.
const std::vector<ModeSpec>& preset_modes() {
  static const std::vector<ModeSpec> table = {
      // SD
      mode("NTSC", 720, 486, 30000, 1001, fourcc('n', 't', 's', 'c')),
      mode("NTSC 23.98", 720, 486, 24000, 1001, fourcc('n', 't', '2', '3')),
      mode("PAL", 720, 576, 25000, 1000, fourcc('p', 'a', 'l', ' ')),
      mode("NTSC p", 720, 486, 60000, 1001, fourcc('n', 't', 's', 'p')),
      mode("PAL p", 720, 576, 50000, 1000, fourcc('p', 'a', 'l', 'p')),
      // HD 1080
      mode("1080p23.98", 1920, 1080, 24000, 1001, fourcc('2', '3', 'p', 's')),
      mode("1080p24", 1920, 1080, 24000, 1000, fourcc('2', '4', 'p', 's')),
      mode("1080p25", 1920, 1080, 25000, 1000, fourcc('H', 'p', '2', '5')),
      mode("1080p29.97", 1920, 1080, 30000, 1001, fourcc('H', 'p', '2', '9')),
      mode("1080p30", 1920, 1080, 30000, 1000, fourcc('H', 'p', '3', '0')),
      mode("1080p47.95", 1920, 1080, 48000, 1001, fourcc('H', 'p', '4', '7')),
      mode("1080p48", 1920, 1080, 48000, 1000, fourcc('H', 'p', '4', '8')),
      mode("1080i50", 1920, 1080, 25000, 1000, fourcc('H', 'i', '5', '0')),
      mode("1080i59.94", 1920, 1080, 30000, 1001, fourcc('H', 'i', '5', '9')),
      mode("1080i60", 1920, 1080, 30000, 1000, fourcc('H', 'i', '6', '0')),
      mode("1080p50", 1920, 1080, 50000, 1000, fourcc('H', 'p', '5', '0')),
      mode("1080p59.94", 1920, 1080, 60000, 1001, fourcc('H', 'p', '5', '9')),
      mode("1080p60", 1920, 1080, 60000, 1000, fourcc('H', 'p', '6', '0')),
      // HD 720
      mode("720p50", 1280, 720, 50000, 1000, fourcc('h', 'p', '5', '0')),
      mode("720p59.94", 1280, 720, 60000, 1001, fourcc('h', 'p', '5', '9')),
      mode("720p60", 1280, 720, 60000, 1000, fourcc('h', 'p', '6', '0')),
      // UHD
      mode("2160p23.98", 3840, 2160, 24000, 1001, fourcc('4', 'k', '2', '3')),
      mode("2160p24", 3840, 2160, 24000, 1000, fourcc('4', 'k', '2', '4')),
      mode("2160p25", 3840, 2160, 25000, 1000, fourcc('4', 'k', '2', '5')),
      mode("2160p29.97", 3840, 2160, 30000, 1001, fourcc('4', 'k', '2', '9')),
      mode("2160p30", 3840, 2160, 30000, 1000, fourcc('4', 'k', '3', '0')),
      mode("2160p48", 3840, 2160, 48000, 1000, fourcc('4', 'k', '4', '8')),
      mode("2160p50", 3840, 2160, 50000, 1000, fourcc('4', 'k', '5', '0')),
      mode("2160p59.94", 3840, 2160, 60000, 1001, fourcc('4', 'k', '5', '9')),
      mode("2160p60", 3840, 2160, 60000, 1000, fourcc('4', 'k', '6', '0')),
  };
  return table;
}

// A blank value gives an empty list, a driver without devices; blank entries between ";" are
// skipped, so "name=A;;name=B" gives two devices.
std::vector<DeviceSpec> parse_devices(const std::string& text) {
  std::vector<DeviceSpec> devices;
  if (trim(text).empty()) return devices;
  for (std::string_view entry : split(text, ';')) {
    if (trim(entry).empty()) continue;
    DeviceSpec spec;
    bool modes_given = false;
    for (std::string_view field : split(entry, ',')) {
      field = trim(field);
      auto eq = field.find('=');
      // A field without "=" is ignored; the key is trimmed but the value is not trimmed on its
      // own, so "name = A" stores " A".
      if (eq == std::string_view::npos) continue;
      std::string_view key = trim(field.substr(0, eq));
      std::string_view value = field.substr(eq + 1);
      if (key == "name") {
        if (!value.empty()) spec.name = std::string(value);
      } else if (key == "modes") {
        // Set even when no token is recognised, so "modes=" or "modes=bogus" gives a device with
        // no modes instead of the hd default; repeated modes fields append.
        modes_given = true;
        for (std::string_view token : split(value, '+')) add_modes(trim(token), spec.modes);
      } else if (key == "fail") {
        for (std::string_view token : split(value, '+')) spec.failures.insert(std::string(trim(token)));
      } else if (key == "block") {
        for (std::string_view token : split(value, '+')) {
          auto colon = token.find(':');
          int ms = 0;
          // A token needs ":" and a whole, non-negative millisecond count: "display:200" stores
          // 200 under "display"; a later token for the same call replaces it, and malformed tokens
          // are skipped.
          if (colon != std::string_view::npos && number(trim(token.substr(colon + 1)), &ms) && ms >= 0) {
            spec.block_ms[std::string(trim(token.substr(0, colon)))] = ms;
          }
        }
      }
    }
    if (!modes_given) add_modes("hd", spec.modes);
    devices.push_back(std::move(spec));
  }
  return devices;
}

}  // namespace decklink_standin
