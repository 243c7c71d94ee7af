#pragma once
// The one request a viewer tile and its menus can make in a frame; carried out by the tile after
// it has been drawn (apply_viewer_action, viewer_tile.h).

#include <cstddef>
#include <optional>
#include <variant>

#include "ndi/media_engine.h"

namespace ovrex::window {

namespace action {
struct Refresh { bool operator==(const Refresh&) const = default; };
struct ClearAll { bool operator==(const ClearAll&) const = default; };
struct Clear { std::size_t viewer = 0; bool operator==(const Clear&) const = default; };
struct Assign { std::size_t viewer = 0, slot = 0; bool operator==(const Assign&) const = default; };
// none: the global setting.
struct Quality {
  std::size_t viewer = 0;
  std::optional<ndi::NdiBandwidth> bandwidth;
  bool operator==(const Quality&) const = default;
};
struct EditCaption { std::size_t viewer = 0; bool operator==(const EditCaption&) const = default; };
struct Project { std::size_t viewer = 0; bool operator==(const Project&) const = default; };
}  // namespace action

// std::monostate: nothing to do (the initial value).
using ViewerAction = std::variant<std::monostate, action::Refresh, action::ClearAll, action::Clear, action::Assign,
                                  action::Quality, action::EditCaption, action::Project>;

}  // namespace ovrex::window
