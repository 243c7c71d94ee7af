// The main loop's end of the command queue: every queued command is executed on the main
// thread, in queue order, each answered exactly once.

#include <type_traits>
#include <utility>

#include "common/overloaded.h"
#include "web/command_handlers.h"
#include "web/dispatch.h"
#include "web/web_state.h"

namespace ovrex::web {

// Exactly one handler is chosen for each command alternative; std::visit fails to compile if a
// command has no handler. The ISO commands are the only ones handled without the app.
WebResponse execute_command(core::MultiviewerApp& app, WebState& web, const WebCommandArgs& args) {
  core::MultiviewerApp& a = app;
  return std::visit(
      Overloaded{
          [&](const cmd::Status&) { return status_document(a); },
          [&](const cmd::Snapshot&) { return snapshot_document(a); },
          [&](const cmd::Sources&) { return sources_document(a); },
          [&](const cmd::Viewers&) { return viewers_document(a); },
          [&](const cmd::Launchpads&) { return launchpads_document(a); },
          [&](const cmd::SetLayout& c) { return set_layout(a, c); },
          [&](const cmd::AssignViewer& c) { return assign_viewer(a, c); },
          [&](const cmd::SetViewerBandwidth& c) { return set_viewer_bandwidth(a, c); },
          [&](const cmd::ClearViewer& c) { return clear_viewer(a, c); },
          [&](const cmd::ActivateLaunchpad& c) { return activate_launchpad(a, c); },
          [&](const cmd::RenameLaunchpad& c) { return rename_launchpad(a, c); },
          [&](const cmd::SetLaunchpadNdi& c) { return set_launchpad_ndi(a, c); },
          [&](const cmd::SetLaunchpadDecklink& c) { return set_launchpad_decklink(a, c); },
          [&](const cmd::SetLaunchpadEnabled& c) { return set_launchpad_enabled(a, c); },
          [&](const cmd::SetLaunchpadAudio& c) { return set_launchpad_audio(a, c); },
          [&](const cmd::InputDevices&) { return input_devices(a); },
          [&](const cmd::SetViewerCaption& c) { return set_viewer_caption(a, c); },
          [&](const cmd::ProjectViewer& c) { return project_viewer(a, c); },
          [&](const cmd::ClearProjection&) { return clear_projection(a); },
          [&](const cmd::Layouts&) { return layouts_document(a); },
          [&](const cmd::CustomLayouts&) { return custom_layouts_document(a); },
          [&](const cmd::CreateCustomLayout& c) { return create_custom_layout(a, c); },
          [&](const cmd::UpdateCustomLayout& c) { return update_custom_layout(a, c); },
          [&](const cmd::DeleteCustomLayout& c) { return delete_custom_layout(a, c); },
          [&](const cmd::RenameCustomLayout& c) { return rename_custom_layout(a, c); },
          [&](const cmd::SetAudioOutput& c) { return set_audio_output(a, c); },
          [&](const cmd::ClearAudioOutput&) { return clear_audio_output(a); },
          [&](const cmd::SetStereoPairs& c) { return set_stereo_pairs(a, c); },
          [&](const cmd::IsoStart& c) { return iso_start(c); },
          [&](const cmd::IsoStop& c) { return iso_stop(c); },
          [&](const cmd::IsoStatus&) { return iso_status(); },
          [&](const cmd::Output&) { return output_document(a); },
          [&](const cmd::SetOutput& c) { return set_output(a, c); },
          [&](const cmd::Shutdown&) { return request_shutdown(a); },
          [&](const cmd::Ptz& c) { return ptz(a, c); },
          [&](const cmd::Router&) { return router_document(a); },
          [&](const cmd::AddRouterOutput& c) { return add_router_output(a, c); },
          [&](const cmd::RemoveRouterOutput& c) { return remove_router_output(a, c); },
          [&](const cmd::RenameRouterOutput& c) { return rename_router_output(a, c); },
          [&](const cmd::SetRoute& c) { return set_route(a, c); },
          [&](const cmd::ClearRoute& c) { return clear_route(a, c); },
          [&](const cmd::Discovery&) { return discovery_document(a); },
          [&](const cmd::SetDiscovery& c) { return set_discovery(a, web, c); },
          [&](const cmd::Preferences&) { return build_preferences_response(a); },
          [&](const cmd::SetPreferences& c) { return set_preferences(a, web, c); },
      },
      args);
}

namespace {

// Builds the document a read snapshot publishes; a value outside the three cases falls back to the
// status document.
WebResponse read_document(core::MultiviewerApp& app, ReadDocument document) {
  switch (document) {
    case ReadDocument::Status: return status_document(app);
    case ReadDocument::Sources: return sources_document(app);
    case ReadDocument::Viewers: return viewers_document(app);
  }
  return status_document(app);
}

}  // namespace

void WebState::update(core::MultiviewerApp& app) {
  // Commands that arrive while this runs are executed too; the loop ends when the queue is empty
  // or a command stopped the server (its queue is gone with it).
  while (command_rx) {
    // An empty result means the queue is empty for now.
    std::optional<WebCommand> command = try_recv_command();
    if (!command) break;
    WebResponse reply = execute_command(app, *this, command->args);
    // Nobody told of this change may read a document from before it.
    if (snapshots_ && !is_read_only(command->args)) snapshots_->withdraw();
    // A requester that stopped waiting gets nothing; the command's effects stay.
    (void)command->reply.send(std::move(reply));
    // std::exchange reads and clears the flag in one step, so a refresh asked for by a handler
    // runs once, after the reply has been sent.
    if (std::exchange(refresh_sources_requested_, false)) app.refresh_sources_internal(true);
    apply_after_reply();
  }
  // Snapshots are published only after the queue has been drained, and only while the server is
  // still running, stamped with the current time.
  if (command_rx && snapshots_) {
    snapshots_->publish([&app](ReadDocument document) { return read_document(app, document); },
                        ReadSnapshots::Clock::now());
  }
}

}  // namespace ovrex::web
