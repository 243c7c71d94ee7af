#pragma once
// The engine's per-frame duties: one ordered list that every front end runs once per frame
// through MultiviewerApp::run_frame_duties, so that no duty can be run by one front end and
// forgotten by another. A front end adds only what is its own through the hooks: its input
// before the discovery, its pickup of the viewers' pictures, its repaint scheduling; drawing,
// the web commands and status lines come after the duties.

#include <array>
#include <chrono>
#include <functional>
#include <string_view>

namespace ovrex::core {

enum class FrameDuty {
  ReapDesignerChild,       // forget a layout designer child that has ended
  ReapFinishedMonitors,    // join stopped audio monitors whose threads have ended
  SourceDiscovery,         // the rate-limited refresh and the forced one on a network change
  OfflineBookkeeping,      // since when each shown source counts as offline
  ViewerSources,           // every viewer on its saved source, then the configured monitored source
  RouterRestore,           // saved routes waiting for their sources
  PendingConnects,         // connections queued for this frame
  OutputsDirty,            // receivers of the outputs to be resolved again
  ReconnectRequests,       // viewers whose receivers asked to be connected again
  FramePickup,             // each viewer's newest frame and frame facts
  AudioMonitorRestart,     // a monitor restart asked for by other code
  AudioMonitoring,         // the monitor and the local audio output follow the monitored viewer
  OutputBridges,           // one pass of the launchpad output driver
};

// Every duty, in the order a frame runs them.
inline constexpr std::array<FrameDuty, 13> kFrameDuties{
    FrameDuty::ReapDesignerChild,   FrameDuty::ReapFinishedMonitors, FrameDuty::SourceDiscovery,
    FrameDuty::OfflineBookkeeping,  FrameDuty::ViewerSources,        FrameDuty::RouterRestore,
    FrameDuty::PendingConnects,     FrameDuty::OutputsDirty,         FrameDuty::ReconnectRequests,
    FrameDuty::FramePickup,         FrameDuty::AudioMonitorRestart,  FrameDuty::AudioMonitoring,
    FrameDuty::OutputBridges,
};

// The duty's name for logs and test messages ("reap finished monitors").
std::string_view frame_duty_name(FrameDuty duty);

// What a front end adds to the duties; an empty hook adds nothing.
struct FrameDutyHooks {
  // Runs after the reaping and before the discovery: the window's keyboard and its own
  // bookkeeping, so that what a key asks for is served by this frame's duties.
  std::function<void()> before_discovery;
  // The offline bookkeeping wants another look after this long, though nothing else changes.
  std::function<void(std::chrono::nanoseconds)> recheck_offline_after;
  // Picks up each viewer's newest frame in place of the engine's own pickup (the window keeps
  // the pictures and uploads them). Empty: new frames are counted and no picture is held.
  std::function<void()> pick_up_frames;
};

}  // namespace ovrex::core
