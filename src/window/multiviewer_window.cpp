#include "window/multiviewer_window.h"

#include <imgui.h>

#include <algorithm>

#include "framework/about_menu.h"
#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "window/about_content.h"

namespace ovrex::window {

std::unique_ptr<MultiviewerWindow> MultiviewerWindow::create(bool proxy) {
  auto window = std::make_unique<MultiviewerWindow>();
  window->engine = core::MultiviewerApp::create(proxy, false);
  window->web = std::make_unique<web::EngineWeb>(
      web::EngineWeb::start(window->engine->config.web_api_enabled, window->engine->config.web_api_port));
  window->web->connect_preview(*window->engine);
  window->update_manager.startup_check_pending = true;
  window->engine->refresh_sources_internal(false);
  return window;
}

void MultiviewerWindow::logic(framework::ShellContext& shell) {
  engine->update_launchpad_output_bridges(engine->clock().now());
  web->state.update(*engine);
  // While outputs run, frames follow the output rate (at most one every 16 ms).
  if (engine->outputs_enabled) {
    const auto fps = std::max<std::uint32_t>(engine->config.output_fps, 1);
    shell.request_repaint_after(std::max(std::chrono::milliseconds(16), std::chrono::milliseconds(1000 / fps)));
  }
}

void MultiviewerWindow::run_frame_duties(framework::ShellContext& shell) {
  core::MultiviewerApp& e = *engine;
  e.poll_audio_output();
  e.auto_refresh_sources();
  e.refresh_on_network_change();
  if (auto after = e.update_source_offline_since()) {
    shell.request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(*after));
  }
  if (e.run_viewer_restore()) e.monitor_configured_source();
  e.run_pending_connects();
  e.run_router_restore();
  e.handle_outputs_dirty();
  e.pick_up_viewer_frames();
  e.update_viewer_frame_rates();
  e.apply_audio_monitor_restart();
  e.reap_finished_monitors();
  e.reap_designer_child();
  for (const auto& texture : e.take_releasable_textures()) shell.textures().release_id(texture.value);
  shell.request_repaint_after(kDutyInterval);
}

void MultiviewerWindow::ui(framework::ShellContext& shell) {
  framework::theme::apply_theme(nullptr, engine->dark_mode);
  if (!first_frame_done) {
    // Created hidden: shown once the first frame has been drawn.
    shell.set_visible(true);
    first_frame_done = true;
  }
  run_frame_duties(shell);
  framework::about_menu::host_step(about.about_open);

  framework::PanelLayout panels;
  panels.central_panel("multiviewer", [&] {
    if (engine->launchpad_overview_open) {
      draw_launchpad_overview(shell, *engine, overview);
    } else {
      framework::widgets::label(engine->config.layout.name());
    }
  });
  show_about(shell);
  host_launchpad_audio_source(*engine, overview);
}

void MultiviewerWindow::show_about(framework::ShellContext& shell) {
  about.opener.reap();
  if (!about.about_open && !about.third_party_open) return;
  const framework::AboutPageConfig config = about::about_config();
  if (about.about_open) {
    framework::ensure_about_textures(about, about::icon_png(), about::logo_png(), shell.textures());
    framework::show_about_window(config, about, about::kPrivacyLink, about::kEulaLink);
  }
  framework::show_licenses_window(config, about);
}

void MultiviewerWindow::on_exit() {
  engine->shutdown_all();
  // Nothing answers commands any more: a request still waiting gets its reply at once.
  web->state.command_rx.reset();
  web->state.stop();
}

}  // namespace ovrex::window
