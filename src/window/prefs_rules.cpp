// The preferences tabs' pure captions and parsers.

#include <algorithm>
#include <cstdio>

#include "common/utf8.h"
#include "window/prefs_tabs.h"

namespace ovrex::window::prefs {

// Turns settings and device data into the captions the tabs show, parses the API port field, and
// turns picker answers into path text, without keeping any state. take_chosen_path connects the
// pickers to lossy_path_text: it takes the answer for one purpose and returns its file path with
// malformed UTF-8 replaced.
std::string fps_caption(std::uint32_t fps) { return std::to_string(fps) + " fps"; }

std::string decklink_mode_caption(const output::decklink::DecklinkOutputMode& mode) {
  // The duration is floored at 1 so that zero cannot divide; e.g. time scale 30000 over duration
  // 1001 gives "29.97".
  const double rate = static_cast<double>(mode.time_scale) / static_cast<double>(std::max(mode.frame_duration, 1));
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", rate);
  return mode.name + " (" + text + " fps)";
}

std::string decklink_mode_text(const std::vector<output::decklink::DecklinkOutputMode>& modes, std::uint32_t mode_id) {
  auto found = std::find_if(modes.begin(), modes.end(), [&](const auto& m) { return m.mode_id == mode_id; });
  // Only the first mode with the id is used; no match gives the Auto caption.
  return found == modes.end() ? std::string(kAutoModeCaption) : decklink_mode_caption(*found);
}

std::string decklink_device_text(const std::vector<output::decklink::DecklinkDevice>& devices, std::uint64_t index) {
  // The index is a position in the list; any index past the end, including any index on an empty
  // list, reads as "Unknown".
  return index < devices.size() ? devices[index].name : std::string("Unknown");
}

std::string_view levels_caption(config::VideoLevels levels) {
  switch (levels) {
    case config::VideoLevels::Full: return "Full";
    case config::VideoLevels::Video: return "Legal";
    case config::VideoLevels::Extended: return "Extended";
  }
  // Reached only for a value outside the listed enumerators, which falls back to the first
  // caption.
  return "Full";
}

std::string_view link_caption(config::SdiLinkConfig link) {
  switch (link) {
    case config::SdiLinkConfig::Single: return "Single";
    case config::SdiLinkConfig::Dual: return "Dual";
    case config::SdiLinkConfig::Quad: return "Quad";
  }
  return "Single";
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  // One leading '+' is dropped; a lone "+" then fails like an empty field.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The check runs after every digit, so a long digit run stops before the 32-bit value can
    // overflow; "65536" fails, "065535" gives 65535, and "0" parses as 0.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string lossy_path_text(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4; continuation and other bytes give 0.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence is copied only when it fits and is valid; otherwise one U+FFFD replaces the
    // single byte and the scan resumes at the next, so a truncated E2 82 at the end yields two
    // replacements.
    if (length != 0 && i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      append_utf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> take_chosen_path(PrefsDialogs* dialogs, std::string_view purpose) {
  const std::optional<designer::FileAnswer> answer = dialogs ? dialogs->take_answer(purpose) : std::nullopt;
  // No pickers, no answer yet, or a cancelled dialog (an answer without a file) all give none.
  if (!answer || !answer->file) return std::nullopt;
  return lossy_path_text(answer->file->native());
}

}  // namespace ovrex::window::prefs
