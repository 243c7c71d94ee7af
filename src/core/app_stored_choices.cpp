// The user's choices of sources, layout and launchpad stored before they take effect: what the
// choice will leave stored is written in one transaction first, so a choice the database refuses
// is not made at all. The work of the choice itself saves the same values again.

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

Status MultiviewerApp::store_choice(const config::MultiviewerConfig& next, const std::string& launchpad_layout) {
  Status stored = database.write_transaction([&]() -> Status {
    if (active_launchpad) {
      if (Status s = database.save_launchpad(*active_launchpad, launchpad_layout, next.quadrant_sources); !s) {
        return s;
      }
    }
    return database.save_config(next);
  });
  log_if_failed(stored);
  return stored;
}

Status MultiviewerApp::store_viewer_source(std::size_t viewer, const std::optional<std::string>& source_name) {
  config::MultiviewerConfig next = config;
  if (next.quadrant_sources.size() <= viewer) next.quadrant_sources.resize(viewer + 1);
  next.quadrant_sources[viewer] = source_name;
  if (active_launchpad) next.last_active_launchpad = *active_launchpad;
  return store_choice(next, active_fallback_stored_layout().value_or(config.layout.name()));
}

Status MultiviewerApp::store_sources_cleared() {
  config::MultiviewerConfig next = config;
  for (auto& entry : next.quadrant_sources) entry.reset();
  if (active_launchpad) next.last_active_launchpad = *active_launchpad;
  return store_choice(next, active_fallback_stored_layout().value_or(config.layout.name()));
}

Status MultiviewerApp::store_layout_choice(const std::string& layout) {
  config::MultiviewerConfig next = config;
  next.layout = config::MultiviewLayout::custom(layout);
  if (active_launchpad) next.last_active_launchpad = *active_launchpad;
  return store_choice(next, layout);
}

}  // namespace ovrex::core
