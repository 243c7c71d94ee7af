/*
 * Keeps a list of named routing instances. Each one publishes its name and forwards whichever
 * source it is pointed at, and every change is written as a line on standard output. Routes are
 * addressed by their position in the list, so removing one shifts the indexes of those after it.
 * Each route holds the text its instance was created with in a unique_ptr, so the pointer given to
 * the runtime stays valid when the vector moves routes. Shutdown destroys all instances; adding a
 * route afterwards makes the router live again.
 */
#include "ndi/router.h"

#include <cstdio>
#include <string>

#include "ndi/ndi_init.h"

namespace ovrex::ndi {
namespace {

// One whole line on standard output, written and flushed in one stdio call each, so it keeps its
// place among the program's other standard-output lines and never interleaves with them.
void router_line(const std::string& text) {
  const std::string line = "Router: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A routing instance published under `c_name` in no particular group; empty when the runtime
// refuses it. The caller keeps `c_name` alive as long as the instance.
RoutingInstance create_instance(const std::string& c_name) {
  NDIlib_routing_create_t settings{};
  settings.ndi_name = c_name.c_str();
  settings.groups = nullptr;
  return RoutingInstance(NDIlib_routing_create(&settings));
}

const char kInitFailed[] = "Failed to initialize NDI";
const char kNameHasNul[] = "Route name contains null byte";
const char kCreateFailed[] = "Failed to create NDI routing instance";
const char kOutOfRange[] = "Route index out of range";

}  // namespace

RoutingInstance& RoutingInstance::operator=(RoutingInstance&& other) noexcept {
  // The self-check stops a self-move from destroying the handle it is about to keep.
  if (this != &other) {
    reset();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void RoutingInstance::reset() {
  // Clearing the handle makes a second reset do nothing.
  if (handle_) NDIlib_routing_destroy(handle_);
  handle_ = nullptr;
}

int NdiRoute::connection_count() const {
  // A route without an instance reports 0. The runtime call's 0 argument is a time-out in
  // milliseconds, so the count is read without waiting.
  return instance.get() ? NDIlib_routing_get_no_connections(instance.get(), 0) : 0;
}

NdiRouter::~NdiRouter() { shutdown(); }

Result<size_t> NdiRouter::add_route(std::string_view name) {
  // Both checks come before anything is created, so a failure leaves the router unchanged.
  if (!ensure_ndi_initialized()) return make_error(kInitFailed);
  if (has_nul(name)) return make_error(kNameHasNul);
  NdiRoute route;
  route.name = std::string(name);
  route.c_name = std::make_unique<const std::string>(route.name);
  route.instance = create_instance(*route.c_name);
  if (!route.instance.get()) return make_error(kCreateFailed);
  route.id = next_id_++;
  const size_t index = routes_.size();
  routes_.push_back(std::move(route));
  // A route added after shutdown makes the next shutdown run in full instead of returning early.
  shut_down_ = false;
  router_line("created route [" + std::to_string(index) + "] " + quoted(name));
  return index;
}

Status NdiRouter::set_route(size_t index, const NdiSource& source) {
  if (index >= routes_.size()) return make_error(kOutOfRange);
  if (has_nul(source.name)) return make_error("Source name contains null byte");
  if (has_nul(source.url)) return make_error("Source URL contains null byte");
  NdiRoute& route = routes_[index];
  const NDIlib_source_t target{source.name.c_str(), source.url.c_str()};
  // On failure the route keeps its previous target and nothing is logged.
  if (!NDIlib_routing_change(route.instance.get(), &target)) return make_error("NDIlib_routing_change failed");
  router_line("route [" + std::to_string(index) + "] " + quoted(route.name) + " -> " + quoted(source.name));
  route.target = source.name;
  return Status::success();
}

Status NdiRouter::clear_route(size_t index) {
  if (index >= routes_.size()) return make_error(kOutOfRange);
  NdiRoute& route = routes_[index];
  NDIlib_routing_clear(route.instance.get());  // stops forwarding whatever it reports
  router_line("cleared route [" + std::to_string(index) + "] " + quoted(route.name));
  // The target is forgotten whatever the runtime answered.
  route.target.reset();
  return Status::success();
}

Status NdiRouter::remove_route(size_t index) {
  if (index >= routes_.size()) return make_error(kOutOfRange);
  // The name is copied because the route is erased before the line is written.
  const std::string name = routes_[index].name;
  // The instance is destroyed while the text it was created with is certainly still alive,
  // whatever order the route's members are destroyed in.
  routes_[index].instance.reset();
  routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(index));
  router_line("removed route [" + std::to_string(index) + "] " + quoted(name));
  return Status::success();
}

Status NdiRouter::rename_route(size_t index, std::string_view new_name) {
  if (index >= routes_.size()) return make_error(kOutOfRange);
  if (has_nul(new_name)) return make_error(kNameHasNul);
  if (!ensure_ndi_initialized()) return make_error(kInitFailed);
  std::string name(new_name);
  auto c_name = std::make_unique<const std::string>(name);
  // The new instance is made before the old one is touched, so a failed rename leaves the route's
  // name, target and id as they were.
  RoutingInstance replacement = create_instance(*c_name);
  if (!replacement.get()) return make_error(kCreateFailed);
  NdiRoute& route = routes_[index];
  const std::string old_name = route.name;
  route.instance = std::move(replacement);  // the old instance is destroyed first
  route.c_name = std::move(c_name);          // then the text it was created with
  route.name = std::move(name);
  // The new instance forwards nothing yet, so the target is cleared, and a fresh id tells it apart
  // from the route it replaces.
  route.target.reset();
  route.id = next_id_++;
  router_line("renamed route [" + std::to_string(index) + "] " + quoted(old_name) + " -> " + quoted(route.name));
  return Status::success();
}

void NdiRouter::shutdown() {
  // Since the destructor calls this, a router already shut down with no route added since returns
  // here and writes no second line.
  if (shut_down_ && routes_.empty()) return;
  // Instances are destroyed before the vector is cleared, each while its creating text is still
  // alive.
  for (NdiRoute& route : routes_) route.instance.reset();
  routes_.clear();
  shut_down_ = true;
  router_line("shutdown");
}

}  // namespace ovrex::ndi
