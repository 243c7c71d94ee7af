// The one ordered list of per-frame duties both front ends run.

#include "core/frame_duties.h"

#include "core/multiviewer_app.h"

namespace ovrex::core {

// Gives a readable name for each duty, for the trace hook.
std::string_view frame_duty_name(FrameDuty duty) {
  switch (duty) {
    case FrameDuty::ReapDesignerChild: return "reap designer child";
    case FrameDuty::ReapFinishedMonitors: return "reap finished monitors";
    case FrameDuty::SourceDiscovery: return "source discovery";
    case FrameDuty::OfflineBookkeeping: return "offline bookkeeping";
    case FrameDuty::ViewerSources: return "viewer sources";
    case FrameDuty::RouterRestore: return "router restore";
    case FrameDuty::PendingConnects: return "pending connects";
    case FrameDuty::OutputsDirty: return "outputs dirty";
    case FrameDuty::ReconnectRequests: return "reconnect requests";
    case FrameDuty::FramePickup: return "frame pickup";
    case FrameDuty::AudioMonitorRestart: return "audio monitor restart";
    case FrameDuty::AudioMonitoring: return "audio monitoring";
    case FrameDuty::OutputBridges: return "output bridges";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

void MultiviewerApp::run_frame_duties(const FrameDutyHooks& hooks) {
  // The duties touch state owned by the main thread, so they must be called from that thread.
  check_main_thread();
  // The duties run in kFrameDuties order, one pass per call.
  for (const FrameDuty duty : kFrameDuties) {
    // The front end's input comes after the reaping and before every duty it may ask for.
    if (duty == FrameDuty::SourceDiscovery && hooks.before_discovery) hooks.before_discovery();
    // The trace sees each duty just before it runs, including any duty whose work is skipped.
    if (frame_duty_trace) frame_duty_trace(duty);
    switch (duty) {
      case FrameDuty::ReapDesignerChild:
        reap_designer_child();
        break;
      case FrameDuty::ReapFinishedMonitors:
        reap_finished_monitors();
        break;
      case FrameDuty::SourceDiscovery:
        auto_refresh_sources();
        refresh_on_network_change();
        break;
      case FrameDuty::OfflineBookkeeping:
        // The hook runs only when bookkeeping returns a time and the front end supplies the hook.
        if (const auto after = update_source_offline_since(); after && hooks.recheck_offline_after) {
          hooks.recheck_offline_after(*after);
        }
        break;
      case FrameDuty::ViewerSources:
        // The configured source is monitored only on a pass where the viewer restore returns true.
        if (run_viewer_restore()) monitor_configured_source();
        break;
      case FrameDuty::RouterRestore:
        run_router_restore();
        break;
      case FrameDuty::PendingConnects:
        (void)run_pending_connects();
        break;
      case FrameDuty::OutputsDirty:
        handle_outputs_dirty();
        break;
      case FrameDuty::ReconnectRequests:
        serve_reconnect_requests();
        break;
      case FrameDuty::FramePickup:
        // A front end hook, when given, replaces the default pickup entirely.
        if (hooks.pick_up_frames) {
          hooks.pick_up_frames();
        } else {
          pick_up_viewer_frames(false);
        }
        break;
      case FrameDuty::AudioMonitorRestart:
        apply_audio_monitor_restart();
        break;
      case FrameDuty::AudioMonitoring:
        run_audio_monitoring();
        break;
      case FrameDuty::OutputBridges:
        // The bridges get the current time from the app's clock.
        update_launchpad_output_bridges(clock_->now());
        break;
    }
  }
}

}  // namespace ovrex::core
