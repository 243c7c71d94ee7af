// The router's routes across restarts: loading happens at construction; here the deferred
// pointing of restored routes at their sources, the start of stored routes that find room, the
// save, and the user's changes stored before they take effect.

#include <algorithm>
#include <functional>
#include <optional>

#include "common/log.h"
#include "common/name_rules.h"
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

std::vector<config::StoredRouterRow> MultiviewerApp::router_rows() const {
  std::vector<config::StoredRouterRow> rows;
  rows.reserve(router.routes().size() + unstarted_routes.size());
  auto unstarted = unstarted_routes.begin();
  // The rows not started placed before running route `index`.
  auto rows_not_started_before = [&](std::size_t index) {
    for (; unstarted != unstarted_routes.end() && unstarted->running_before <= index; ++unstarted) {
      rows.push_back(unstarted->row);
    }
  };
  for (std::size_t index = 0; index < router.routes().size(); ++index) {
    rows_not_started_before(index);
    const ndi::NdiRoute& route = router.routes()[index];
    std::optional<std::string> target = route.target;
    if (!target) {
      auto pending = std::find_if(pending_routes.begin(), pending_routes.end(),
                                  [&](const PendingRoute& p) { return p.route_id == route.id; });
      if (pending != pending_routes.end()) target = pending->source_name;
    }
    rows.push_back(config::StoredRouterRow::of(config::RouterRoute{route.name, std::move(target)}));
  }
  rows_not_started_before(router.routes().size());
  return rows;
}

std::size_t MultiviewerApp::stored_place(std::size_t index) const {
  const auto before = std::count_if(unstarted_routes.begin(), unstarted_routes.end(),
                                    [&](const UnstartedRoute& u) { return u.running_before <= index; });
  return index + static_cast<std::size_t>(before);
}

Result<std::size_t> MultiviewerApp::start_stored_route(const config::StoredRouterRow& stored) {
  Result<config::RouterRoute> row = stored.route();
  if (!row) return row.failure();
  // A name the user could not give a route through any way in (the API, the window) runs none.
  if (auto fault = name_fault_message(row->name, "Route name")) return make_error(std::move(*fault));
  Result<std::size_t> added = router.add_route(row->name);
  if (added && row->target_source) {
    pending_routes.push_back(PendingRoute{router.routes()[added.value()].id, *row->target_source});
  }
  return added;
}

void MultiviewerApp::start_unstarted_routes() {
  // The rows not refused all follow the running routes, so the router, which appends, runs each
  // one started in its stored place.
  std::size_t i = 0;
  while (i < unstarted_routes.size() && router.routes().size() < kMaxRouterOutputs) {
    UnstartedRoute& entry = unstarted_routes[i];
    if (entry.refused) {
      ++i;
      continue;
    }
    if (Result<std::size_t> added = start_stored_route(entry.row); !added) {
      entry.refused = true;
      // Named by its place, counting from 1: the name may be what the router refused.
      log_line("[Multiviewer] ", "Stored router output " + std::to_string(entry.running_before + i + 1) +
                                     " is not started (" + added.error() + "); it stays stored");
      ++i;
      continue;
    }
    unstarted_routes.erase(unstarted_routes.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t later = i; later < unstarted_routes.size(); ++later) ++unstarted_routes[later].running_before;
  }
}

Status MultiviewerApp::save_router_routes() {
  if (router_shut_down) return {};
  Status saved = database.save_router_rows(router_rows());
  log_if_failed(saved);
  return saved;
}

Status MultiviewerApp::change_router(std::vector<config::StoredRouterRow> after,
                                     const std::function<Status()>& change) {
  const std::vector<config::StoredRouterRow> before = router_rows();
  if (!router_shut_down && after != before) {
    if (Status saved = database.save_router_rows(after); !saved) {
      log_line(saved.error());
      return make_error(RouterChangeError::NotStored, saved.error());
    }
  }
  if (Status changed = change(); !changed) {
    // Refused by the router: the stored routes go back to the ones that still run.
    if (!router_shut_down && after != before) (void)save_router_routes();
    return make_error(RouterChangeError::Refused, changed.error());
  }
  // A part of the change the router could not make (a target it refused) is stored as it runs.
  if (!router_shut_down && router_rows() != after) (void)save_router_routes();
  return {};
}

namespace {

// The router's refusal of a name, known before anything is stored: the name rule of every
// stored name (a NUL is also what the routing runtime cannot take).
std::optional<Error> refused_name(std::string_view name) {
  std::optional<std::string> fault = name_fault_message(name, "Route name");
  if (!fault) return std::nullopt;
  return make_error(RouterChangeError::Refused, std::move(*fault));
}

}  // namespace

Result<std::size_t> MultiviewerApp::add_router_route(std::string_view name) {
  if (auto refused = refused_name(name)) return *refused;
  if (router.routes().size() >= kMaxRouterOutputs) {
    return make_error(RouterChangeError::LimitReached,
                      "At most " + std::to_string(kMaxRouterOutputs) + " router outputs are allowed");
  }
  // Stored last, as the router lists it last (the rows not started there, all refused by the
  // router while room is left, stay before it).
  std::vector<config::StoredRouterRow> after = router_rows();
  after.push_back(config::StoredRouterRow::of(config::RouterRoute{std::string(name), std::nullopt}));
  std::size_t index = 0;
  Status added = change_router(std::move(after), [&]() -> Status {
    Result<std::size_t> made = router.add_route(name);
    if (!made) return made.failure();
    index = made.value();
    return {};
  });
  if (!added) return added.failure();
  return index;
}

Status MultiviewerApp::remove_router_route(std::size_t index) {
  std::vector<config::StoredRouterRow> after = router_rows();
  if (index < router.routes().size()) after.erase(after.begin() + static_cast<std::ptrdiff_t>(stored_place(index)));
  return change_router(std::move(after), [&]() -> Status {
    if (Status removed = router.remove_route(index); !removed) return removed;
    for (UnstartedRoute& entry : unstarted_routes) {
      if (entry.running_before > index) --entry.running_before;
    }
    // The stored list runs its first routes: the next stored one takes the room (it is already
    // where the stored list has it, after the running ones).
    start_unstarted_routes();
    return {};
  });
}

Status MultiviewerApp::rename_router_route(std::size_t index, std::string_view name) {
  if (auto refused = refused_name(name)) return *refused;
  std::vector<config::StoredRouterRow> after = router_rows();
  std::optional<ndi::NdiSource> keep;
  if (index < router.routes().size()) {
    // The renamed output forwards the same source again while that source is discovered.
    if (const std::optional<std::string>& target = router.routes()[index].target) {
      auto found = std::find_if(sources.begin(), sources.end(), [&](const ndi::NdiSource& s) { return s.name == *target; });
      if (found != sources.end()) keep = *found;
    }
    after[stored_place(index)] =
        config::StoredRouterRow::of({std::string(name), keep ? std::optional(keep->name) : std::nullopt});
  }
  return change_router(std::move(after), [&]() -> Status {
    if (Status renamed = router.rename_route(index, name); !renamed) return renamed;
    if (keep) (void)router.set_route(index, *keep);  // a refusal leaves the route without target
    return {};
  });
}

Status MultiviewerApp::set_router_route(std::size_t index, const ndi::NdiSource& source) {
  std::vector<config::StoredRouterRow> after = router_rows();
  if (index < router.routes().size()) after[stored_place(index)].target_source = config::StoredValue::of_text(source.name);
  return change_router(std::move(after), [&] { return router.set_route(index, source); });
}

Status MultiviewerApp::clear_router_route(std::size_t index) {
  std::vector<config::StoredRouterRow> after = router_rows();
  if (index < router.routes().size()) after[stored_place(index)].target_source = config::StoredValue{};
  return change_router(std::move(after), [&] { return router.clear_route(index); });
}

}  // namespace ovrex::core
