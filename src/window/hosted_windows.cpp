/*
 * Applies what the layout manager left pending, taking each result with std::exchange so it is
 * cleared as read and acts once; a load comes before opening the designer.
 */
#include "window/hosted_windows.h"

#include <optional>
#include <string>
#include <utility>

namespace ovrex::window {

void apply_manage_layouts_results(core::MultiviewerApp& app, designer::ManageLayoutsUi& manage) {
  if (std::optional<std::string> load = std::exchange(manage.load_request, std::nullopt)) {
    app.save_active_launchpad_sources();
    app.change_layout_internal(*load, true);
  }
  if (std::exchange(manage.created, std::nullopt)) app.open_designer();
}

}  // namespace ovrex::window
