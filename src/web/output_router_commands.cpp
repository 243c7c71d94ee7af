// The commands on the global program-output switch, the shutdown request, a viewer's PTZ camera
// and the NDI router.

#include <limits>
#include <optional>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/utf8.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

// A number member as a 32-bit float: any JSON number, widened to 64 bits first; `fallback` when
// the member is absent or not a number.
float number_or(const json::Value& body, std::string_view key, float fallback) {
  const json::Value* v = body.find(key);
  if (v == nullptr || v->type != json::Value::Type::Number) return fallback;
  return static_cast<float>(v->float_value);
}

// A preset number: a signed 64-bit integer whose low 32 bits are taken; 0 for a fraction, an
// exponent, an unsigned value beyond the signed range or a non-number.
std::uint32_t preset_index(const json::Value& body) {
  const json::Value* v = body.find("index");
  if (v == nullptr || v->type != json::Value::Type::Number) return 0;
  std::int64_t wide = 0;
  switch (v->number_kind) {
    case json::Value::NumberKind::Unsigned:
      if (v->unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
      wide = static_cast<std::int64_t>(v->unsigned_value);
      break;
    case json::Value::NumberKind::Negative:
      wide = v->negative_value;
      break;
    case json::Value::NumberKind::Float:
      return 0;
  }
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide) & 0xffffffffu);
}

// The camera command that a command string names, with its members read from the body.
std::optional<ndi::PtzCommand> ptz_command_of(const std::string& name, const json::Value& body) {
  namespace p = ndi::ptz;
  if (name == "pan_tilt") return p::PanTilt{number_or(body, "pan", 0.0f), number_or(body, "tilt", 0.0f)};
  if (name == "pan_tilt_speed") {
    return p::PanTiltSpeed{number_or(body, "pan_speed", 0.0f), number_or(body, "tilt_speed", 0.0f)};
  }
  if (name == "zoom") return p::Zoom{number_or(body, "zoom", 0.5f)};
  if (name == "zoom_speed") return p::ZoomSpeed{number_or(body, "zoom_speed", 0.0f)};
  if (name == "focus_auto") return p::AutoFocus{};
  if (name == "focus_speed") return p::FocusSpeed{number_or(body, "speed", 0.0f)};
  if (name == "store_preset") return p::StorePreset{preset_index(body)};
  if (name == "recall_preset") return p::RecallPreset{preset_index(body), number_or(body, "speed", 1.0f)};
  if (name == "white_balance_auto") return p::WhiteBalanceAuto{};
  if (name == "white_balance_indoor") return p::WhiteBalanceIndoor{};
  if (name == "white_balance_outdoor") return p::WhiteBalanceOutdoor{};
  if (name == "white_balance_oneshot") return p::WhiteBalanceOneShot{};
  if (name == "exposure_auto") return p::ExposureAuto{};
  return std::nullopt;
}

// The first discovered source named exactly `name`.
const ndi::NdiSource* discovered_source(const core::MultiviewerApp& app, const std::string& name) {
  for (const ndi::NdiSource& source : app.sources) {
    if (source.name == name) return &source;
  }
  return nullptr;
}

// A route name the router cannot publish is the client's fault: an empty one, or one that breaks
// the rule of stored names (a NUL character: the runtime takes names as C strings).
std::optional<WebResponse> refuse_route_name(const std::string& name) {
  if (trim_unicode_whitespace(name).empty()) return err_json(400, "Route name cannot be empty");
  return refuse_stored_name(name, "Route name");
}

// 409 for a PTZ command that would reach no camera but the viewer's own: the viewer has no
// source, or does not hold the receiver of its saved source as listed now (the source left the
// network, or the viewer waits to be connected to it).
std::optional<WebResponse> refuse_ptz_without_source(const core::MultiviewerApp& app, std::size_t v) {
  const core::MultiviewerViewer& viewer = app.viewers[v];
  const bool saved = v < app.config.quadrant_sources.size() && app.config.quadrant_sources[v] &&
                     !app.config.quadrant_sources[v]->empty();
  if (!saved && !viewer.source_index && !viewer.shared_source) return err_json(409, "No source in viewer");
  if (!app.viewer_reaches_saved_source(v)) return err_json(409, "The viewer's source is gone");
  return std::nullopt;
}

// A router change that was not stored is the server's failure; one the router refused answers
// `refused_status`.
WebResponse router_change_failed(const Status& failed, std::uint16_t refused_status) {
  const bool stored = failed.error_code<core::RouterChangeError>() != core::RouterChangeError::NotStored;
  return err_json(stored ? refused_status : 500, failed.error());
}

}  // namespace

WebResponse output_document(const core::MultiviewerApp& app) {
  json::Writer w;
  w.begin_object()
      .key("enabled")
      .boolean(app.config.output_launchpads_enabled)
      .key("fps")
      .unsigned_int(app.config.output_fps)
      .key("name")
      .string(app.config.output_name)
      .end_object();
  return WebResponse{200, w.take()};
}

WebResponse set_output(core::MultiviewerApp& app, const cmd::SetOutput& c) {
  config::MultiviewerConfig next = app.config;
  next.output_launchpads_enabled = c.enabled;
  if (Status stored = app.store_config(std::move(next)); !stored) return err_json(500, stored.error());
  return ok_reply();
}

WebResponse request_shutdown(core::MultiviewerApp& app) {
  // The window never reads the flag: there the request would be answered as done and then
  // nothing would happen.
  if (app.run_mode() != core::EngineRunMode::Headless) {
    return err_json(409, "Shutdown is only available in headless mode");
  }
  app.shutdown_requested = true;
  return WebResponse{200, R"({"message":"Headless shutdown requested","ok":true})"};
}

WebResponse ptz(core::MultiviewerApp& app, const cmd::Ptz& c) {
  // The request is read whole before the viewer is looked at: a body that does not say which
  // viewer it steers steers none (never viewer 0 by default).
  const auto body = json::parse(c.body);
  if (!body) return err_json(400, "Invalid JSON");
  if (!c.viewer) return err_json(400, "Missing 'viewer' field");
  if (*c.viewer >= app.viewers.size()) return err_json(400, "Viewer index out of range");
  const json::Value* name = body.value().find("command");
  if (name == nullptr || !name->is_string()) return err_json(400, "Missing 'command' field");
  const std::optional<ndi::PtzCommand> command = ptz_command_of(name->text, body.value());
  if (!command) return err_json(400, "Unknown PTZ command: " + name->text);
  const auto v = static_cast<std::size_t>(*c.viewer);
  if (std::optional<WebResponse> nowhere = refuse_ptz_without_source(app, v)) return *nowhere;
  // The engine turns the axes the way the addressed camera's inversion says. A source without
  // PTZ support takes the command without acting on it, and the reply is still 200.
  app.send_ptz_command(v, *command);
  return ok_reply();
}

WebResponse router_document(const core::MultiviewerApp& app) {
  json::Writer w;
  w.begin_object().key("routes").begin_array();
  const std::vector<ndi::NdiRoute>& routes = app.router.routes();
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const ndi::NdiRoute& route = routes[i];
    w.begin_object().key("connections").signed_int(route.connection_count()).key("index").unsigned_int(i);
    w.key("name").string(route.name).key("target");
    if (route.target) {
      w.string(*route.target);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array().end_object();
  return WebResponse{200, w.take()};
}

WebResponse add_router_output(core::MultiviewerApp& app, const cmd::AddRouterOutput& c) {
  if (auto refused = refuse_route_name(c.name)) return *refused;
  auto added = app.add_router_route(c.name);
  if (!added) {
    const bool limit = added.error_code<core::RouterChangeError>() == core::RouterChangeError::LimitReached;
    return err_json(limit ? 400 : 500, added.error());
  }
  json::Writer w;
  w.begin_object().key("index").unsigned_int(added.value()).key("ok").boolean(true).end_object();
  return WebResponse{200, w.take()};
}

WebResponse remove_router_output(core::MultiviewerApp& app, const cmd::RemoveRouterOutput& c) {
  if (Status removed = app.remove_router_route(static_cast<std::size_t>(c.index)); !removed) {
    return router_change_failed(removed, 400);
  }
  return ok_reply();
}

WebResponse rename_router_output(core::MultiviewerApp& app, const cmd::RenameRouterOutput& c) {
  if (auto refused = refuse_route_name(c.name)) return *refused;
  if (Status renamed = app.rename_router_route(static_cast<std::size_t>(c.index), c.name); !renamed) {
    return err_json(500, renamed.error());
  }
  return ok_reply();
}

WebResponse set_route(core::MultiviewerApp& app, const cmd::SetRoute& c) {
  const ndi::NdiSource* source = discovered_source(app, c.source);
  if (source == nullptr) return err_json(404, "Source not found");
  const ndi::NdiSource copy = *source;
  if (Status set = app.set_router_route(static_cast<std::size_t>(c.index), copy); !set) {
    return router_change_failed(set, 400);
  }
  return ok_reply();
}

WebResponse clear_route(core::MultiviewerApp& app, const cmd::ClearRoute& c) {
  if (Status cleared = app.clear_router_route(static_cast<std::size_t>(c.index)); !cleared) {
    return router_change_failed(cleared, 400);
  }
  return ok_reply();
}

}  // namespace ovrex::web
