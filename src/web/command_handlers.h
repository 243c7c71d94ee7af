#pragma once
// The command handlers that WebState::update runs on the main thread, one per command, grouped
// by what they act on. Each takes the engine and the command's arguments and returns the one
// reply of the command: 200 with {"ok":true} unless a handler says otherwise, or an err_json
// body. Handlers change the engine without further locking (main thread only) and save stored
// state before they reply; a refused request changes nothing.

#include <functional>
#include <string>

#include "core/multiviewer_app.h"
#include "output/decklink_sender.h"
#include "web/web_command.h"
#include "web/web_state.h"

namespace ovrex::web {

using config::CustomLayout;
using config::MultiviewerLaunchpad;

// {"ok":true}
WebResponse ok_reply();

// ---- State documents (state_documents.cpp) ----
WebResponse status_document(const core::MultiviewerApp& app);
WebResponse snapshot_document(core::MultiviewerApp& app);
WebResponse sources_document(const core::MultiviewerApp& app);
WebResponse viewers_document(core::MultiviewerApp& app);
WebResponse launchpads_document(core::MultiviewerApp& app);

// ---- Viewers and the local audio choices (viewer_commands.cpp) ----
WebResponse set_layout(core::MultiviewerApp& app, const cmd::SetLayout& c);
WebResponse assign_viewer(core::MultiviewerApp& app, const cmd::AssignViewer& c);
WebResponse set_viewer_bandwidth(core::MultiviewerApp& app, const cmd::SetViewerBandwidth& c);
WebResponse clear_viewer(core::MultiviewerApp& app, const cmd::ClearViewer& c);
WebResponse set_viewer_caption(core::MultiviewerApp& app, const cmd::SetViewerCaption& c);
WebResponse project_viewer(core::MultiviewerApp& app, const cmd::ProjectViewer& c);
WebResponse clear_projection(core::MultiviewerApp& app);
WebResponse set_audio_output(core::MultiviewerApp& app, const cmd::SetAudioOutput& c);
WebResponse clear_audio_output(core::MultiviewerApp& app);
WebResponse set_stereo_pairs(core::MultiviewerApp& app, const cmd::SetStereoPairs& c);

// ---- Launchpads (launchpad_commands.cpp) ----
WebResponse activate_launchpad(core::MultiviewerApp& app, const cmd::ActivateLaunchpad& c);
WebResponse rename_launchpad(core::MultiviewerApp& app, const cmd::RenameLaunchpad& c);
WebResponse set_launchpad_ndi(core::MultiviewerApp& app, const cmd::SetLaunchpadNdi& c);
WebResponse set_launchpad_decklink(core::MultiviewerApp& app, const cmd::SetLaunchpadDecklink& c);
WebResponse set_launchpad_enabled(core::MultiviewerApp& app, const cmd::SetLaunchpadEnabled& c);
WebResponse set_launchpad_audio(core::MultiviewerApp& app, const cmd::SetLaunchpadAudio& c);
WebResponse input_devices(const core::MultiviewerApp& app);

// ---- Layouts and the designer's layout list (layout_commands.cpp) ----
WebResponse layouts_document(core::MultiviewerApp& app);
WebResponse custom_layouts_document(core::MultiviewerApp& app);
WebResponse create_custom_layout(core::MultiviewerApp& app, const cmd::CreateCustomLayout& c);
WebResponse update_custom_layout(core::MultiviewerApp& app, const cmd::UpdateCustomLayout& c);
WebResponse delete_custom_layout(core::MultiviewerApp& app, const cmd::DeleteCustomLayout& c);
WebResponse rename_custom_layout(core::MultiviewerApp& app, const cmd::RenameCustomLayout& c);
// Runs `change` (a change of the layout rows) and then reloads the configuration's custom layouts
// from the database and saves the configuration, all in one transaction: both are stored or
// neither is. The configuration in memory takes the reloaded list only once both are stored, so
// a failure (returned, a failed save of the configuration also logged) leaves the running
// program as it was stored.
Status refresh_custom_layout_cache(core::MultiviewerApp& app, const std::function<Status()>& change);

// ---- Program output, shutdown, PTZ and router (output_router_commands.cpp) ----
WebResponse output_document(const core::MultiviewerApp& app);
WebResponse set_output(core::MultiviewerApp& app, const cmd::SetOutput& c);
// Answered 409 outside the headless mode, where nothing would act on the request.
WebResponse request_shutdown(core::MultiviewerApp& app);
WebResponse ptz(core::MultiviewerApp& app, const cmd::Ptz& c);
WebResponse router_document(const core::MultiviewerApp& app);
WebResponse add_router_output(core::MultiviewerApp& app, const cmd::AddRouterOutput& c);
WebResponse remove_router_output(core::MultiviewerApp& app, const cmd::RemoveRouterOutput& c);
WebResponse rename_router_output(core::MultiviewerApp& app, const cmd::RenameRouterOutput& c);
WebResponse set_route(core::MultiviewerApp& app, const cmd::SetRoute& c);
WebResponse clear_route(core::MultiviewerApp& app, const cmd::ClearRoute& c);

// ---- NDI discovery (discovery_commands.cpp) ----
WebResponse discovery_document(const core::MultiviewerApp& app);
// The finder is made again once the reply has been sent; the engine primes it off the main
// thread, so the API goes on answering meanwhile.
WebResponse set_discovery(core::MultiviewerApp& app, WebState& web, const cmd::SetDiscovery& c);

// ---- Preferences (preferences_commands.cpp) ----
// "{name} ({rate:.2} fps)", the rate being time scale / frame duration (a duration of 0 as 1).
std::string mode_label(const output::decklink::DecklinkOutputMode& mode);
WebResponse build_preferences_response(const core::MultiviewerApp& app);
// A change of the web server's port or switch binds the new listener first (a failure answers
// 400 and changes nothing); the old server stops once the reply has been sent.
WebResponse set_preferences(core::MultiviewerApp& app, WebState& web, const cmd::SetPreferences& c);

// ---- ISO recording (recording_commands.cpp): not part of this program ----
WebResponse iso_start(const cmd::IsoStart& c);
WebResponse iso_stop(const cmd::IsoStop& c);
WebResponse iso_status();

// The reply of one command; every command is answered.
WebResponse execute_command(core::MultiviewerApp& app, WebState& web, const WebCommandArgs& args);

}  // namespace ovrex::web
