#pragma once
// The one rule of what a viewer is connected to: the receiver of its saved source, found by name
// where the source is listed now, or none. Plain values in, the step to take out; the engine runs
// it for every viewer each frame (MultiviewerApp::keep_viewers_on_saved_sources).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/source_slots.h"
#include "ndi/ndi_source.h"

namespace ovrex::core {

// What a viewer holds now: the slot it is bound to and the key of the receiver it uses.
struct ViewerBinding {
  std::optional<std::size_t> slot;
  std::optional<std::string> media_key;
};

struct ViewerSourcePlan {
  enum class Step {
    Stay,     // the viewer holds what it should
    Connect,  // connect the viewer to `slot`, whose source is listed now
    Release,  // let go of the receiver and show nothing; bind to `slot` (a slot of the saved name
              // not listed now), or to none
  };
  Step step = Step::Stay;
  std::optional<std::size_t> slot;
  // Connect only: the viewer moves from its saved source's receiver at one address to the same
  // source at another, so what that source sent since it came back is kept until the new
  // receiver's own facts arrive.
  bool follow = false;
  bool operator==(const ViewerSourcePlan&) const = default;
};

// The step for a viewer whose saved source is `saved` (none or empty: no source).
// - No saved source: a bound viewer is released (to no slot).
// - The saved source listed now: the viewer's own
//   slot when it still carries the name listed, else the listed slot of that name. A viewer bound
//   to that slot and holding the receiver of a source of that name listed now (a transport of the
//   source) stays; a viewer holding anything else (an address of the name no longer listed,
//   another source, nothing) connects to it, the connection taking the source the transport
//   preference picks there.
// - Not listed: a viewer whose receiver is for an address a slot of the saved name keeps (the
//   source left and may come back there) stays; any other receiver, and a binding to a slot that
//   does not carry the name, is let go, the viewer waiting on the slot that keeps the name, if any.
ViewerSourcePlan plan_viewer_source(const SourceSlots& slots, const std::vector<ndi::NdiSource>& sources,
                                    const std::optional<std::string>& saved, const ViewerBinding& binding);

}  // namespace ovrex::core
