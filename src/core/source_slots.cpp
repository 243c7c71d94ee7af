/*
 * Keeps a table of optional slots in step with the discovered source list, so that each source URL
 * holds the same index from one pass to the next, and answers lookups over that table by name and
 * by URL. reconcile_source_slots is the one function here that writes the table. The lookups read
 * the table as the last pass left it, together with the current list. The blocked-name set and the
 * transport preference work on names and the list alone.
 */
#include "core/source_slots.h"

#include <algorithm>
#include <map>

#include "common/utf8.h"
#include "ndi/bitrate.h"

namespace ovrex::core {

bool reconcile_source_slots(SourceSlots& slots, const std::vector<ndi::NdiSource>& sources, Clock::time_point now) {
  bool changed = false;
  // Maps the URL of each filled slot to its index. It is built before any change and kept current
  // when a slot is added, so a URL listed twice in one pass reuses its slot instead of taking a
  // second one.
  std::map<std::string, std::size_t> by_url;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) by_url.emplace(slots[i]->url, i);
  }
  // A slot that was present before this pass and is present again does not count as a change.
  std::vector<bool> was_present(slots.size(), false);
  // Every present flag is cleared first, so a slot that no source matches below stays absent and
  // can expire in the last step.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    was_present[i] = slots[i]->present;
    slots[i]->present = false;
  }
  for (const ndi::NdiSource& source : sources) {
    if (auto it = by_url.find(source.url); it != by_url.end()) {
      SourceSlot& slot = *slots[it->second];
      if (slot.name != source.name) {
        slot.name = source.name;
        changed = true;
      }
      // was_present holds the flag from before the clearing, so a slot that returns after being
      // absent counts as a change even when its name did not change.
      if (!was_present[it->second]) changed = true;
      slot.present = true;
      slot.last_seen = now;
      continue;
    }
    // A URL not yet in the table fills the lowest hole: slots [A, empty, B] put it at index 1.
    // With no hole it is appended.
    SourceSlot fresh{source.url, source.name, now, true};
    std::size_t index = slots.size();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i]) {
        index = i;
        break;
      }
    }
    if (index == slots.size()) {
      slots.push_back(std::move(fresh));
      // was_present grows with slots so that indexing it by slot stays in range.
      was_present.push_back(true);
    } else {
      slots[index] = std::move(fresh);
      was_present[index] = true;
    }
    by_url.emplace(source.url, index);
    changed = true;
  }
  for (auto& slot : slots) {
    // A slot whose last_seen is later than now never expires. For example, last seen at 10 s and
    // absent at 70 s gives 60 s, which reaches kSlotExpiry, so the slot empties.
    if (slot && !slot->present && now >= slot->last_seen && now - slot->last_seen >= kSlotExpiry) {
      slot.reset();
      changed = true;
    }
  }
  // Only trailing holes are removed, so filled slots never change index. A hole in the middle
  // stays for the next new URL.
  while (!slots.empty() && !slots.back()) {
    slots.pop_back();
    changed = true;
  }
  return changed;
}

std::optional<std::size_t> listed_source_index(const SourceSlots& slots, const std::vector<ndi::NdiSource>& sources,
                                               std::size_t slot) {
  if (slot >= slots.size() || !slots[slot]) return std::nullopt;
  // A linear search by URL: the first listed source with the slot's URL gives the position.
  const auto it = std::find_if(sources.begin(), sources.end(),
                               [&](const ndi::NdiSource& source) { return source.url == slots[slot]->url; });
  if (it == sources.end()) return std::nullopt;
  return static_cast<std::size_t>(it - sources.begin());
}

std::optional<std::size_t> source_slot_index_by_name(const SourceSlots& slots, std::string_view name) {
  // A source that restarts on a new address gets a second slot under its name while the old one
  // is kept for its 60 s: the slot listed now wins, else the one seen last, else the first.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i] || slots[i]->name != name) continue;
    if (!best) {
      best = i;
      continue;
    }
    const SourceSlot& chosen = *slots[*best];
    const SourceSlot& other = *slots[i];
    // A present slot beats an absent one. Between two equally present slots the later last_seen
    // wins. On a tie the earlier index stays, because the comparison is strict.
    if ((other.present && !chosen.present) || (other.present == chosen.present && other.last_seen > chosen.last_seen)) {
      best = i;
    }
  }
  return best;
}

bool BlockedNames::blocks(std::string_view source_name) const {
  for (const std::string& name : names) {
    if (source_name == name) return true;
    // "HOST (name)": any non-empty host part, one space, the name in parentheses.
    const std::size_t tail = name.size() + 3;
    if (source_name.size() > tail && source_name.back() == ')' &&
        source_name.substr(source_name.size() - tail, 2) == " (" &&
        source_name.substr(source_name.size() - tail + 2, name.size()) == name) {
      return true;
    }
  }
  return false;
}

BlockedNames blocked_source_names(std::string_view output_name, const std::vector<std::string>& launchpads) {
  BlockedNames blocked;
  const auto add = [&](std::string_view name) {
    // Empty names and repeats are skipped, so names holds each distinct non-empty name once.
    if (name.empty() || std::find(blocked.names.begin(), blocked.names.end(), name) != blocked.names.end()) return;
    blocked.names.emplace_back(name);
  };
  const std::string base(trim_unicode_whitespace(output_name));
  add(base);
  // The trim is applied to the joined text, so an empty base turns " - L" into "- L".
  for (const std::string& launchpad : launchpads) add(trim_unicode_whitespace(base + " - " + launchpad));
  return blocked;
}

namespace {

bool is_hx(ndi::TransportKind kind) {
  return kind == ndi::TransportKind::Hx2 || kind == ndi::TransportKind::Hx3H264 || kind == ndi::TransportKind::Hx3H265;
}

}  // namespace

std::size_t pick_source_index_by_transport_pref(const std::vector<ndi::NdiSource>& sources, std::size_t index,
                                                TransportPreference preference) {
  // An out-of-range index, or no preference, returns the index unchanged.
  if (index >= sources.size() || preference == TransportPreference::None) return index;
  const ndi::NdiSource& chosen = sources[index];
  const bool chosen_hx = is_hx(ndi::bitrate::guess_transport_kind(chosen.name, chosen.url, false));
  const bool want_hx = preference == TransportPreference::Hx;
  if (chosen_hx == want_hx) return index;
  // The scan starts at the front, so the first same-name source of the wanted kind wins even when
  // it lies before index. When there is none, the original index stands.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].name != chosen.name) continue;
    if (is_hx(ndi::bitrate::guess_transport_kind(sources[i].name, sources[i].url, false)) == want_hx) return i;
  }
  return index;
}

std::string media_key_for(const ndi::NdiSource& source) { return "url::" + source.url; }

}  // namespace ovrex::core
