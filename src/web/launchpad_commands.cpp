// The launchpad commands: switching to a launchpad, renaming it, its per-launchpad output
// switches and audio, and the list of audio input devices an external launchpad audio can use.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "common/log.h"
#include "common/utf8.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

// The stored launchpads in the user's order; an unreadable store counts as none.
std::vector<MultiviewerLaunchpad> stored_launchpads(core::MultiviewerApp& app) {
  auto launchpads = config::MultiviewerConfig::load_launchpads_ordered(app.database);
  if (!launchpads) {
    log_line("Web API: " + launchpads.error());
    return {};
  }
  return std::move(launchpads).value();
}

std::optional<std::size_t> launchpad_position(core::MultiviewerApp& app, const std::string& name) {
  const std::vector<MultiviewerLaunchpad> pads = stored_launchpads(app);
  for (std::size_t k = 0; k < pads.size(); ++k) {
    if (pads[k].name == name) return k;
  }
  return std::nullopt;
}

WebResponse launchpad_not_found() { return err_json(404, "Launchpad not found"); }

}  // namespace

WebResponse activate_launchpad(core::MultiviewerApp& app, const cmd::ActivateLaunchpad& c) {
  const std::optional<std::size_t> k = launchpad_position(app, c.name);
  if (!k) return launchpad_not_found();
  app.save_active_launchpad_sources();
  app.select_launchpad_by_index(*k);
  return ok_reply();
}

WebResponse rename_launchpad(core::MultiviewerApp& app, const cmd::RenameLaunchpad& c) {
  const std::string old_name(trim_unicode_whitespace(c.old_name));
  const std::string new_name(trim_unicode_whitespace(c.new_name));
  if (old_name.empty() || new_name.empty()) return err_json(400, "Launchpad names cannot be empty");
  if (old_name == new_name) return ok_reply();
  if (!launchpad_position(app, old_name)) return launchpad_not_found();
  // The store and everything kept under the name move together.
  if (Status renamed = app.rename_launchpad(old_name, new_name); !renamed) return err_json(400, renamed.error());
  return ok_reply();
}

WebResponse set_launchpad_ndi(core::MultiviewerApp& app, const cmd::SetLaunchpadNdi& c) {
  if (app.disabled_launchpads.count(c.name) != 0) return err_json(409, "Launchpad is disabled");
  if (!launchpad_position(app, c.name)) return launchpad_not_found();
  if (c.enabled != app.is_launchpad_ndi_enabled(c.name)) app.toggle_launchpad_ndi_output(c.name);
  return ok_reply();
}

WebResponse set_launchpad_decklink(core::MultiviewerApp& app, const cmd::SetLaunchpadDecklink& c) {
  if (app.disabled_launchpads.count(c.name) != 0) return err_json(409, "Launchpad is disabled");
  if (!launchpad_position(app, c.name)) return launchpad_not_found();
  const bool current = app.decklink_output_launchpad == c.name;
  if (c.enabled != current) app.set_decklink_output_launchpad(c.name);
  return ok_reply();
}

WebResponse set_launchpad_enabled(core::MultiviewerApp& app, const cmd::SetLaunchpadEnabled& c) {
  if (!launchpad_position(app, c.name)) return launchpad_not_found();
  const bool disabled = app.disabled_launchpads.count(c.name) != 0;
  if (c.enabled == disabled) app.toggle_launchpad_disabled(c.name);
  return ok_reply();
}

WebResponse set_launchpad_audio(core::MultiviewerApp& app, const cmd::SetLaunchpadAudio& c) {
  const WebLaunchpadAudioRequest& request = c.request;
  if (!launchpad_position(app, request.name)) return launchpad_not_found();
  config::LaunchpadAudioSource source;
  source.embedded = request.embedded;
  if (request.external) {
    source.external = config::ExternalAudioSource{request.external->device_name, request.external->channel_offset,
                                                  request.external->channel_count, request.external->delay_ms};
  }
  app.set_launchpad_audio_source(request.name, source);
  if (request.dock_meter_strip) {
    app.launchpad_dock_meter_strip.insert(request.name);
  } else {
    app.launchpad_dock_meter_strip.erase(request.name);
  }
  app.save_launchpad_dock_meter_strip();
  return ok_reply();
}

WebResponse input_devices(core::MultiviewerApp& app) {
  nlohmann::json list = nlohmann::json::array();
  for (const audio::InputDeviceInfo& device : audio::input::list_input_devices(app.audio_backend())) {
    list.push_back({{"default_sample_rate", device.default_sample_rate},
                    {"max_channels", device.max_channels},
                    {"name", device.name}});
  }
  return WebResponse{200, json::to_text(nlohmann::json{{"devices", std::move(list)}})};
}

}  // namespace ovrex::web
