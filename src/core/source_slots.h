#pragma once
// Stable source slots: an index-addressed table that follows the discovery list, so that a
// source keeps its index while it comes and goes, and the small rules around it (names that are
// never listed, the transport preference). Plain functions on plain values; the engine calls
// them on its main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "ndi/ndi_source.h"

namespace ovrex::core {

// A slot empties once its source has been unseen this long.
inline constexpr std::chrono::seconds kSlotExpiry{60};

struct SourceSlot {
  std::string url;   // the slot's identity
  std::string name;  // follows renames of the source at the same URL
  Clock::time_point last_seen{};
  bool present = false;  // the URL was in the most recent source list
  bool operator==(const SourceSlot&) const = default;
};
using SourceSlots = std::vector<std::optional<SourceSlot>>;

// Makes `slots` follow `sources` at `now`: known URLs are marked present (taking the source's
// current name), new URLs take the lowest hole or are appended, slots unseen for kSlotExpiry
// become holes, and trailing holes are removed. True when anything changed.
bool reconcile_source_slots(SourceSlots& slots, const std::vector<ndi::NdiSource>& sources, Clock::time_point now);

// The index of the slot named exactly `name` whose source is listed now (a source that restarts
// on a new address has a second, stale slot under the same name for a while); when none is
// listed, the one seen last; among equals, the first.
std::optional<std::size_t> source_slot_index_by_name(const SourceSlots& slots, std::string_view name);

// The position in `sources` of the source slot `slot` keeps (by URL), when the slot is filled and
// its source is listed now.
std::optional<std::size_t> listed_source_index(const SourceSlots& slots, const std::vector<ndi::NdiSource>& sources,
                                               std::size_t slot);

// The names under which this program's own program outputs appear, so that none of them is ever
// listed, offered or connected as a source (a program shown inside a program): the trimmed output
// name O itself (unless empty) and, for every launchpad L, the name L's program output is
// published under ("O - L" with its leading and trailing white space removed, as the senders
// publish it); each name once, each blocked both bare and in the network's "HOST (name)" form
// (the host part is matched by form, whatever machine sends it).
struct BlockedNames {
  std::vector<std::string> names;  // the bare names
  bool blocks(std::string_view source_name) const;
};
BlockedNames blocked_source_names(std::string_view output_name, const std::vector<std::string>& launchpads);

// 0 = no preference, 1 = prefer full-bandwidth NDI, 2 = prefer NDI HX.
enum class TransportPreference : std::uint8_t { None = 0, FullBandwidth = 1, Hx = 2 };

// The source to connect for `sources[index]`: under a preference, the first source of the same
// name whose transport kind is the preferred one, else `index` itself.
std::size_t pick_source_index_by_transport_pref(const std::vector<ndi::NdiSource>& sources, std::size_t index,
                                                TransportPreference preference);

// "url::" followed by the source's URL: the key under which a source's receiver is shared.
std::string media_key_for(const ndi::NdiSource& source);

}  // namespace ovrex::core
