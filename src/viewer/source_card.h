#pragma once
// One entry of the viewer's sources panel: the source's header row, its URL and the button that
// asks for a connection (stored in `pick` as the 0-based position). Main thread only.

#include <cstddef>
#include <optional>

#include "ndi/ndi_source.h"

namespace ovrex::viewer {

void source_card(bool local, const ndi::NdiSource& source, std::size_t index, std::optional<std::size_t>& pick);

}  // namespace ovrex::viewer
