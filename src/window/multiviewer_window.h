#pragma once
// The multiviewer window's application object: the engine with the window-side members beside
// it, run by the window shell once per frame. The frame content arrives with the window's panels.

#include <memory>

#include "core/multiviewer_app.h"
#include "framework/about_page.h"
#include "framework/shell.h"
#include "framework/update/update_manager.h"
#include "web/engine_web.h"
#include "window/launchpad_overview.h"

namespace ovrex::window {

class MultiviewerWindow : public framework::App {
 public:
  // The multiviewer creator: builds the engine (`proxy`: low-bandwidth reception) and runs the
  // first discovery. The icon font family is part of every shell's font set, so nothing is
  // inserted here.
  static std::unique_ptr<MultiviewerWindow> create(bool proxy);

  void logic(framework::ShellContext& shell) override;
  void ui(framework::ShellContext& shell) override;
  // The exit hook: the engine's ordered shutdown.
  void on_exit() override;

  // The preview encoder and the web API of this engine (main thread). Declared before the engine,
  // so the engine (whose output driver offers it preview frames) goes first.
  std::unique_ptr<web::EngineWeb> web;
  std::unique_ptr<core::MultiviewerApp> engine;
  // Built from the compiled-in update configuration; its start-up check is pending. Polled and
  // shown by the frame once the window's menus and hosted windows are drawn.
  framework::update::UpdateManager update_manager = framework::update::build_update_manager();
  // The About page: its pictures and open flags.
  framework::AboutPageState about;
  // The launchpad overview's cards, thumbnails and audio-source dialog.
  LaunchpadOverviewState overview;
  bool first_frame_done = false;

 private:
  void run_frame_duties(framework::ShellContext& shell);
  // The About page and its package list while they are open.
  void show_about(framework::ShellContext& shell);
};

// How often the window wakes to run its frame duties while nothing else asks for a frame.
inline constexpr std::chrono::milliseconds kDutyInterval{500};

}  // namespace ovrex::window
