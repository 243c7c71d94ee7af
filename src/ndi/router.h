#pragma once
// Routing outputs: NDI sources published by this machine under names of their own, each
// forwarding whichever real source it is pointed at without decoding anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ndi/ndi_source.h"
#include "ndi_runtime.h"

namespace ovrex::ndi {

// Owns one routing instance of the runtime: destroying the owner withdraws the routing output
// from the network. Move-only; a moved-from owner holds nothing.
class RoutingInstance {
 public:
  RoutingInstance() = default;
  explicit RoutingInstance(NDIlib_routing_instance_t handle) : handle_(handle) {}
  ~RoutingInstance() { reset(); }
  RoutingInstance(RoutingInstance&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  RoutingInstance& operator=(RoutingInstance&& other) noexcept;
  RoutingInstance(const RoutingInstance&) = delete;
  RoutingInstance& operator=(const RoutingInstance&) = delete;

  NDIlib_routing_instance_t get() const { return handle_; }
  // Destroys the instance now (nothing when there is none).
  void reset();

 private:
  NDIlib_routing_instance_t handle_ = nullptr;
};

struct NdiRoute {
  // This routing output's identity within its router: a fresh number for every output the router
  // publishes (adding a route, and renaming one, which publishes a new output), never reused.
  // Owners that keep something for one route (a target still to apply) match it by this.
  std::uint64_t id = 0;
  // The published name.
  std::string name;
  // The name of the source the route forwards now; none after creation, clearing or renaming.
  std::optional<std::string> target;
  // The NUL-terminated copy of `name` the runtime was given at creation. It lives on the heap, so
  // its address stays put wherever the route record moves, and it is declared before `instance`
  // so that it outlives the routing instance that may still point at it.
  std::unique_ptr<const std::string> c_name;
  RoutingInstance instance;  // never empty while the route is in a router

  // Receivers connected to the routing output now, as the runtime reports it without waiting
  // (the runtime's own value, passed on unchanged).
  int connection_count() const;
};

// The routing outputs of the multiviewer, in order; a route's index is its position.
// Single-threaded: the owner calls every operation from its own thread (the main thread), and
// every operation returns at once. Diagnostic lines go to standard output, beginning "Router: ".
// Every failure leaves the router as it was and writes nothing.
class NdiRouter {
 public:
  NdiRouter() = default;
  ~NdiRouter();  // runs shutdown
  NdiRouter(const NdiRouter&) = delete;
  NdiRouter& operator=(const NdiRouter&) = delete;

  // Publishes a new routing output under `name` that forwards nothing yet, with a fresh id;
  // returns its index.
  Result<size_t> add_route(std::string_view name);
  // Points route `index` at `source` (its name and URL) and remembers the source's name.
  Status set_route(size_t index, const NdiSource& source);
  // Stops forwarding; the route keeps its name and has no target.
  Status clear_route(size_t index);
  // Withdraws route `index`; later routes move down by one.
  Status remove_route(size_t index);
  // Replaces the routing output by one under `new_name`, with a fresh id. The new output forwards nothing: a
  // caller that wants the previous source again notes `target` first and calls set_route after.
  Status rename_route(size_t index, std::string_view new_name);
  // Withdraws every routing output and empties the list, and says so once: a router already shut
  // down that has published nothing since stays quiet. Also run when the router is dropped.
  void shutdown();

  const std::vector<NdiRoute>& routes() const { return routes_; }

 private:
  std::vector<NdiRoute> routes_;
  std::uint64_t next_id_ = 1;  // the id of the next published output
  bool shut_down_ = false;     // shut down, and nothing published since
};

}  // namespace ovrex::ndi
