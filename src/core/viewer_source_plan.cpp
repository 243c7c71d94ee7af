#include "core/viewer_source_plan.h"

#include <algorithm>

namespace ovrex::core {

ViewerSourcePlan plan_viewer_source(const SourceSlots& slots, const std::vector<ndi::NdiSource>& sources,
                                    const std::optional<std::string>& saved, const ViewerBinding& binding) {
  using Step = ViewerSourcePlan::Step;
  if (!saved || saved->empty()) {
    if (binding.slot || binding.media_key) return ViewerSourcePlan{Step::Release, std::nullopt, false};
    return {};
  }
  const std::string& name = *saved;
  // The position in `sources` of the source slot `slot` keeps, when that slot carries the name
  // and its source is listed now.
  const auto listed_under_name = [&](std::optional<std::size_t> slot) -> std::optional<std::size_t> {
    if (!slot || *slot >= slots.size() || !slots[*slot] || !slots[*slot]->present || slots[*slot]->name != name) {
      return std::nullopt;
    }
    return listed_source_index(slots, sources, *slot);
  };
  // A receiver's address belongs to the saved source when a slot of that name keeps it or a
  // source of that name is listed there.
  const auto address_of_name = [&](const std::string& key) {
    for (const std::optional<SourceSlot>& slot : slots) {
      if (slot && slot->name == name && "url::" + slot->url == key) return true;
    }
    for (const ndi::NdiSource& source : sources) {
      if (source.name == name && media_key_for(source) == key) return true;
    }
    return false;
  };

  std::optional<std::size_t> slot = binding.slot;
  std::optional<std::size_t> listed = listed_under_name(slot);
  if (!listed) {
    slot = source_slot_index_by_name(slots, name);
    listed = listed_under_name(slot);
  }
  if (listed) {
    // A viewer keeps the transport of its source it holds while that is listed: a preference set
    // since it connected is taken by its next connection (the reconnect that follows a change
    // of the receive settings), not by this rule.
    const auto holds_listed_transport = [&] {
      return std::any_of(sources.begin(), sources.end(), [&](const ndi::NdiSource& source) {
        return source.name == name && binding.media_key == media_key_for(source);
      });
    };
    if (binding.slot == slot && binding.media_key && holds_listed_transport()) return {};
    return ViewerSourcePlan{Step::Connect, slot, binding.media_key && address_of_name(*binding.media_key)};
  }
  // The saved source is not listed: its own receiver waits for it; nothing else stays.
  if (binding.media_key && address_of_name(*binding.media_key)) return {};
  const std::optional<std::size_t> waiting = source_slot_index_by_name(slots, name);
  if (binding.media_key || binding.slot != waiting) return ViewerSourcePlan{Step::Release, waiting, false};
  return {};
}

}  // namespace ovrex::core
