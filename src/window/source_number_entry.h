#pragma once
// Typing a source number into the selected viewer: digits collect into an entry that is committed
// at once when no further digit could follow, on Enter, or 800 ms after the last key.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace ovrex::window {

inline constexpr std::chrono::milliseconds kSourceNumberTimeout{800};

// The entry in progress (absent: none) and the time of its last digit or Backspace.
struct SourceNumberEntry {
  std::optional<std::string>& text;
  Clock::time_point& last_key;
};

// One keyboard event of the frame, in order.
struct EntryEvent {
  enum class Kind { Text, Escape, Backspace, Enter } kind = Kind::Text;
  std::string text;  // Text: the typed characters
};

// Processes the frame's events and the time-out; the number to commit, if any (the entry is then
// gone). `slot_count`: the number of source slots.
std::optional<std::uint64_t> process_source_number(SourceNumberEntry entry, const std::vector<EntryEvent>& events,
                                                   std::size_t slot_count, Clock::time_point now);

}  // namespace ovrex::window
