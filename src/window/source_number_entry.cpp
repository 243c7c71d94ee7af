/*
 * Turns one frame's keyboard events into a committed source number. The caller keeps the entry's
 * text and timestamp between frames, and this function edits them in place through the references
 * in SourceNumberEntry. Digits build up the entry, and Escape and Backspace edit it. A number is
 * returned when a digit leaves no room for another, on Enter, or once the entry has sat idle
 * longer than the time-out.
 */
#include "window/source_number_entry.h"

#include <charconv>

namespace ovrex::window {
namespace {

// Parses the whole string as an unsigned decimal. Empty text, trailing characters or a value too
// large for 64 bits give no number.
std::optional<std::uint64_t> read_number(const std::string& text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::uint64_t> process_source_number(SourceNumberEntry entry, const std::vector<EntryEvent>& events,
                                                   std::size_t slot_count, Clock::time_point now) {
  std::optional<std::uint64_t> committed;
  bool commit_decided = false;
  for (const EntryEvent& event : events) {
    switch (event.kind) {
      case EntryEvent::Kind::Text:
        for (char ch : event.text) {
          if (ch < '0' || ch > '9') continue;
          // Any digit opens an entry, even a dropped zero. So a lone "0" leaves an open but empty
          // entry, which the time-out does not end; Backspace or Escape does.
          if (!entry.text) {
            entry.text = std::string();
            entry.last_key = now;
          }
          if (ch == '0' && entry.text->empty()) continue;  // leading zeros are dropped
          entry.text->push_back(ch);
          entry.last_key = now;
          const std::optional<std::uint64_t> n = read_number(*entry.text);
          if (!n) continue;
          // Only a first digit can be held back. With 25 slots, "2" waits because 25 >= 20; "3"
          // commits at once because 25 < 30. With 9 slots or fewer, every first digit commits, and
          // any second digit always commits.
          const bool first = entry.text->size() == 1;
          const bool more_may_follow = first && slot_count > 9 && slot_count >= 10 * *n;
          if (*n != 0 && !more_may_follow) {
            committed = n;
            commit_decided = true;
            // The loop goes on after a commit, so later events in the same frame can commit again.
            // The last commit wins, and any entry started after it is dropped at the end.
            entry.text.reset();  // a further digit starts a new entry
          }
        }
        break;
      case EntryEvent::Kind::Escape:
        entry.text.reset();
        break;
      case EntryEvent::Kind::Backspace:
        if (!entry.text) break;
        if (!entry.text->empty()) entry.text->pop_back();
        entry.last_key = now;
        if (entry.text->empty()) entry.text.reset();
        break;
      case EntryEvent::Kind::Enter:
        if (!entry.text || entry.text->empty()) break;
        // Enter commits whatever is held, including a first digit held back for a second one. Text
        // that fails to parse just ends the entry.
        if (auto n = read_number(*entry.text)) {
          committed = n;
          commit_decided = true;
        }
        entry.text.reset();
        break;
    }
  }
  if (commit_decided) {
    entry.text.reset();
    return committed;
  }
  // The time-out runs only in frames without a commit. For example, "2" typed at t with 25 slots
  // is returned at the first call after t + 800 ms.
  if (entry.text && !entry.text->empty() && now - entry.last_key > kSourceNumberTimeout) {
    const std::optional<std::uint64_t> n = read_number(*entry.text);
    entry.text.reset();
    return n;
  }
  return std::nullopt;
}

}  // namespace ovrex::window
