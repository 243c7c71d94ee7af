// The launchpad commands: switching to a launchpad, renaming it, its per-launchpad output
// switches and audio, and the list of audio input devices an external launchpad audio can use.

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "common/utf8.h"
#include "config/launchpad.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"

namespace ovrex::web {

namespace {

// The launchpad's position in the user's order; none when no launchpad has that name. Error:
// the launchpads cannot be read.
Result<std::optional<std::size_t>> launchpad_position(core::MultiviewerApp& app, const std::string& name) {
  Result<std::vector<MultiviewerLaunchpad>> pads = app.launchpads_ordered();
  if (!pads) return pads.failure();
  for (std::size_t k = 0; k < pads->size(); ++k) {
    if ((*pads)[k].name == name) return std::optional<std::size_t>(k);
  }
  return std::optional<std::size_t>();
}

WebResponse launchpad_not_found() { return err_json(404, "Launchpad not found"); }

// The refusal for a launchpad name the store does not hold (404), or cannot tell (500).
std::optional<WebResponse> refuse_unknown(core::MultiviewerApp& app, const std::string& name) {
  const Result<std::optional<std::size_t>> k = launchpad_position(app, name);
  if (!k) return err_json(500, k.error());
  if (!k.value()) return launchpad_not_found();
  return std::nullopt;
}

}  // namespace

WebResponse activate_launchpad(core::MultiviewerApp& app, const cmd::ActivateLaunchpad& c) {
  const Result<std::vector<MultiviewerLaunchpad>> pads = app.launchpads_ordered();
  if (!pads) return err_json(500, pads.error());
  const auto chosen = std::find_if(pads->begin(), pads->end(), [&](const auto& pad) { return pad.name == c.name; });
  if (chosen == pads->end()) return launchpad_not_found();
  if (Status activated = app.activate_launchpad(*chosen); !activated) return err_json(500, activated.error());
  return ok_reply();
}

WebResponse rename_launchpad(core::MultiviewerApp& app, const cmd::RenameLaunchpad& c) {
  const std::string old_name(trim_unicode_whitespace(c.old_name));
  const std::string new_name(trim_unicode_whitespace(c.new_name));
  if (old_name.empty() || new_name.empty()) return err_json(400, "Launchpad names cannot be empty");
  // The new name becomes the program output's NDI name: a NUL would keep that output from starting.
  if (std::optional<std::string> fault = config::launchpad_name_fault(new_name)) return err_json(400, *fault);
  if (old_name == new_name) return ok_reply();
  if (auto refused = refuse_unknown(app, old_name)) return *refused;
  // The store and everything kept under the name move together.
  if (Status renamed = app.rename_launchpad(old_name, new_name); !renamed) {
    // A name the store refuses is the client's fault; a write that fails is the database's.
    const bool refused = renamed.error() == "Launchpad name cannot be empty" ||
                         renamed.error() == "A launchpad with this name already exists" ||
                         renamed.error() == "Launchpad not found";
    return err_json(refused ? 400 : 500, renamed.error());
  }
  return ok_reply();
}

WebResponse set_launchpad_ndi(core::MultiviewerApp& app, const cmd::SetLaunchpadNdi& c) {
  if (app.disabled_launchpads.count(c.name) != 0) return err_json(409, "Launchpad is disabled");
  if (auto refused = refuse_unknown(app, c.name)) return *refused;
  if (c.enabled != app.is_launchpad_ndi_enabled(c.name)) {
    if (Status stored = app.toggle_launchpad_ndi_output(c.name); !stored) return err_json(500, stored.error());
  }
  return ok_reply();
}

WebResponse set_launchpad_decklink(core::MultiviewerApp& app, const cmd::SetLaunchpadDecklink& c) {
  if (app.disabled_launchpads.count(c.name) != 0) return err_json(409, "Launchpad is disabled");
  if (auto refused = refuse_unknown(app, c.name)) return *refused;
  const bool current = app.decklink_output_launchpad == c.name;
  if (c.enabled != current) {
    if (Status stored = app.set_decklink_output_launchpad(c.name); !stored) return err_json(500, stored.error());
  }
  return ok_reply();
}

WebResponse set_launchpad_enabled(core::MultiviewerApp& app, const cmd::SetLaunchpadEnabled& c) {
  if (auto refused = refuse_unknown(app, c.name)) return *refused;
  const bool disabled = app.disabled_launchpads.count(c.name) != 0;
  if (c.enabled == disabled) {
    if (Status stored = app.toggle_launchpad_disabled(c.name); !stored) return err_json(500, stored.error());
  }
  return ok_reply();
}

WebResponse set_launchpad_audio(core::MultiviewerApp& app, const cmd::SetLaunchpadAudio& c) {
  const WebLaunchpadAudioRequest& request = c.request;
  if (auto refused = refuse_unknown(app, request.name)) return *refused;
  config::LaunchpadAudioSource source;
  source.embedded = request.embedded;
  if (request.external) {
    source.external = config::ExternalAudioSource{request.external->device_name, request.external->channel_offset,
                                                  request.external->channel_count, request.external->delay_ms};
  }
  // Both choices are stored together, or neither.
  if (Status stored = app.set_launchpad_audio_source(request.name, source, request.dock_meter_strip); !stored) {
    return err_json(500, stored.error());
  }
  return ok_reply();
}

WebResponse input_devices(const core::MultiviewerApp& app) {
  nlohmann::json list = nlohmann::json::array();
  for (const audio::InputDeviceInfo& device : audio::input::list_input_devices(app.audio_backend())) {
    list.push_back({{"default_sample_rate", device.default_sample_rate},
                    {"max_channels", device.max_channels},
                    {"name", device.name}});
  }
  return WebResponse{200, json::to_text(nlohmann::json{{"devices", std::move(list)}})};
}

}  // namespace ovrex::web
