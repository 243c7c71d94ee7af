// The router's routes across restarts: loading happens at construction; here the deferred
// pointing of restored routes at their sources, and the save.

#include <algorithm>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

void MultiviewerApp::restore_router_routes() {
  if (pending_routes.empty()) return;
  std::vector<PendingRoute> waiting = std::exchange(pending_routes, {});
  for (PendingRoute& entry : waiting) {
    const std::vector<ndi::NdiRoute>& routes = router.routes();
    auto route = std::find_if(routes.begin(), routes.end(),
                              [&](const ndi::NdiRoute& r) { return r.id == entry.route_id; });
    // Removed or renamed meanwhile: the target went with the route.
    if (route == routes.end()) continue;
    // Pointed at a source by the user meanwhile: that choice stands.
    if (route->target) continue;
    auto found = std::find_if(sources.begin(), sources.end(),
                              [&](const ndi::NdiSource& s) { return s.name == entry.source_name; });
    if (found == sources.end()) {
      pending_routes.push_back(std::move(entry));
      continue;
    }
    const auto index = static_cast<std::size_t>(route - routes.begin());
    (void)router.set_route(index, ndi::NdiSource(*found));  // a refusal leaves the route without target
  }
}

void MultiviewerApp::save_router_routes() {
  if (router_shut_down) return;
  std::vector<config::RouterRoute> rows;
  rows.reserve(router.routes().size());
  for (const ndi::NdiRoute& route : router.routes()) {
    std::optional<std::string> target = route.target;
    if (!target) {
      auto pending = std::find_if(pending_routes.begin(), pending_routes.end(),
                                  [&](const PendingRoute& p) { return p.route_id == route.id; });
      if (pending != pending_routes.end()) target = pending->source_name;
    }
    rows.push_back(config::RouterRoute{route.name, std::move(target)});
  }
  log_if_failed(database.save_router_routes(rows));
}

}  // namespace ovrex::core
