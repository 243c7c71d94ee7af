#include "window/multiviewer_window.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "common/host.h"
#include "common/log.h"
#include "framework/about_menu.h"
#include "framework/fonts.h"
#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/update_window.h"
#include "framework/widgets.h"
#include "window/about_content.h"
#include "window/hosted_windows.h"
#include "window/keyboard.h"
#include "window/ptz_panel.h"
#include "window/top_bar.h"
#include "window/window_menus.h"

namespace ovrex::window {

std::unique_ptr<MultiviewerWindow> MultiviewerWindow::create(bool proxy) {
  auto window = std::make_unique<MultiviewerWindow>();
  core::EngineEnvironment env;
  env.start_web_side = web::start_web_side_into(window->web);
  window->engine = core::MultiviewerApp::create(proxy, false, env);
  window->update_manager.startup_check_pending = true;
  window->engine->refresh_sources_internal(false);
  install_overview_hooks(*window);
  return window;
}

std::unique_ptr<MultiviewerWindow> MultiviewerWindow::wrap(std::unique_ptr<core::MultiviewerApp> engine) {
  auto window = std::make_unique<MultiviewerWindow>();
  window->engine = std::move(engine);
  install_overview_hooks(*window);
  return window;
}

MultiviewerWindow::~MultiviewerWindow() {
  if (video_textures) clear_texture_cache(state.viewer_frames, *video_textures);
}

void MultiviewerWindow::ui(framework::ShellContext& shell) {
  core::MultiviewerApp& e = *engine;
  if (!video_textures) video_textures = std::make_unique<VideoTextures>(std::make_unique<RegistryTextureSink>(shell.textures()));
  const bool text_focused = ImGui::GetIO().WantTextInput;
  // 1. Colour scheme.
  framework::theme::apply_theme(nullptr, e.dark_mode);
  // 2.-15. The engine's frame duties, as the headless loop runs them, with the window's own parts
  // at their places: its input after the reaping, its pictures at the pickup, a repaint when the
  // offline rule wants another look.
  core::FrameDutyHooks hooks;
  hooks.before_discovery = [&] { window_input(shell, text_focused); };
  hooks.recheck_offline_after = [&](std::chrono::nanoseconds after) {
    shell.request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(after));
  };
  hooks.pick_up_frames = [&] {
    run_viewer_frames(e.viewers, state.viewer_frames, state.retired_textures, *video_textures, e.texture_upload_fps,
                      e.clock());
  };
  e.run_frame_duties(hooks);
  // The web commands, after the duties and before the drawing that shows what they changed. The
  // commands may take the engine mutably; the web state lives beside it, not in it.
  if (web) web->state.update(e);
  if (e.outputs_enabled) shell.request_repaint_after(output_repaint_interval(e.config.output_fps));
  // 16.-18.
  draw_panels(shell, e.clock().now());
  // 19. Preferences.
  host_preferences(shell, e, web.get(), preferences, preferences_open);
  // 20.
  hosted_windows(shell);
  // 21.
  repaint_policy(shell);
}

void MultiviewerWindow::window_input(framework::ShellContext& shell, bool text_focused) {
  core::MultiviewerApp& e = *engine;
  // The children the window started besides the designer.
  children.reap();
  decide_digit_font(shell);
  // The engine's changes since the last frame reach the window's own state.
  follow_engine(state, e);
  // Keyboard, first block.
  keyboard_first_block(shell.input(), text_focused, e, state);
  first_frame_commands(shell);
  // Keyboard, second block.
  keyboard_second_block(shell, text_focused, e, state, KeyboardTargets{preferences_open});
  // Retired textures.
  release_retired_textures();
}

void MultiviewerWindow::decide_digit_font(framework::ShellContext& shell) {
  if (digit_font) return;
  if (shell.fonts().named(kDigitFontName, kDigitFontSize)) {
    digit_font = DigitFont{true, kDigitFontSize};
    return;
  }
  // Installed on an earlier frame but still absent: the fonts could not take it.
  if (digit_font_installed || !std::filesystem::is_regular_file(kDigitFontFile)) {
    digit_font = DigitFont{false, kDigitFontSize};
    return;
  }
  if (!shell.fonts().add_font_file(kDigitFontName, kDigitFontFile, {kDigitFontSize}).ok()) {
    digit_font = DigitFont{false, kDigitFontSize};
    return;
  }
  digit_font_installed = true;  // the fonts take it before the next frame
}

void MultiviewerWindow::first_frame_commands(framework::ShellContext& shell) {
  if (!window_shown) {
    // Created hidden: shown by the first frame.
    shell.set_visible(true);
    window_shown = true;
  }
  if (!startup_fullscreen_done && engine->config.fullscreen_on_startup) {
    shell.set_fullscreen(true);
    startup_fullscreen_done = true;
  }
}

void MultiviewerWindow::draw_panels(framework::ShellContext& shell, Clock::time_point now) {
  core::MultiviewerApp& e = *engine;
  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  const std::optional<float> pointer_y = pointer_known ? std::optional<float>(io.MousePos.y) : std::nullopt;
  const std::optional<float> pointer_x = pointer_known ? std::optional<float>(io.MousePos.x) : std::nullopt;
  const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  const bool fullscreen = shell.fullscreen();

  framework::PanelLayout panels;
  // 16. Menu bar.
  if (!fullscreen) top_bar_rect = Rect::empty();
  top_bar_visible = lingering_visible(fullscreen, menu_bar_hot(pointer_y, top_bar_rect) || popup_open,
                                      top_bar_hide_at, now, kMenuBarLinger, true);
  if (top_bar_visible) {
    const float top = panels.y();
    panels.top_panel("top_bar", [&] { draw_top_bar(e, now, [&] { draw_window_menus(*this, shell); }); });
    top_bar_rect = Rect{panels.x(), top, panels.x() + panels.width(), panels.y()};
  }
  // 17. PTZ side panel: its target, the automatic open and close, the hot zone in full screen.
  std::vector<bool> has_ptz(e.viewers.size());
  for (std::size_t i = 0; i < e.viewers.size(); ++i) {
    has_ptz[i] = e.viewers[i].shared_source && e.viewers[i].shared_source->ptz_supported.load(std::memory_order_relaxed);
  }
  const bool had_before = state.ptz_viewer.has_value();
  state.ptz_viewer = choose_ptz_target(state.selected_viewer, state.ptz_viewer, has_ptz);
  const std::optional<std::size_t> selected = state.selected_viewer;
  const bool selected_has_ptz = selected && *selected < has_ptz.size() && has_ptz[*selected];
  ptz_panel_open = ptz_panel_auto_open(ptz_panel_open, selected, selected_has_ptz, state.ptz_viewer.has_value(),
                                       had_before, fullscreen);
  const bool ptz_hot = ptz_panel_hot(pointer_x, io.DisplaySize.x) || popup_open;
  ptz_panel_visible = lingering_visible(fullscreen, ptz_hot, ptz_panel_hide_at, now, kPtzPanelLinger, ptz_panel_open);
  if (fullscreen) ptz_panel_visible = ptz_panel_visible && state.ptz_viewer && ptz_panel_open;
  if (ptz_panel_visible) {
    panels.right_panel("ptz_panel", kPtzPanelWidth, kPtzPanelMinWidth, [&] { ptz_panel_body(e, state.ptz_viewer); });
  }
  // The tiles' click guard follows the overview's last launchpad switch.
  state.last_tile_click = overview.launchpad_switched_at;
  // 18. Central panel: the overview, or the grid.
  const Rect panel{panels.x(), panels.y(), panels.x() + panels.width(), panels.y() + panels.height()};
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  panels.central_panel("multiviewer", [&] {
    if (e.launchpad_overview_open) {
      draw_launchpad_overview(shell, e, overview);
      return;
    }
    draw_viewer_grid(shell, e, grid, state, panel, now);
  });
  ImGui::PopStyleVar();
}

void MultiviewerWindow::hosted_windows(framework::ShellContext& shell) {
  // In this order: Caption / UMD, Router, Rename Route, then About (with the application menu's request) and its package list.
  show_caption_window(*engine, grid.tiles.caption_editor);
  router_matrix::host_router_windows(shell, *engine, router_ui, router_window_open);
  framework::about_menu::host_step(about.about_open);
  show_about(shell);
  // The update window, every frame.
  framework::poll_and_show_update_window(update_manager, shell);
  // Then Manage Custom Layouts, the four launchpad windows, Audio Source and the results of the
  // launchpad windows; last the discovery-server dialog.
  // The file dialogs' answers, taken in the frame they close (the dialogs never hold a frame).
  take_launchpad_file_answers(*engine, menus.manage_launchpads, *menus.file_dialogs);
  manage_layouts.ui(designer::ManageLayoutsHost{layout_storage, *layout_files, engine->config.layout.name()});
  apply_manage_layouts_results(*engine, manage_layouts);
  host_window_launchpad_windows(*this, shell);
  host_launchpad_audio_source(*engine, overview);
  apply_window_launchpad_requests(*this);
  if (discovery_dialog.render(shell)) engine->refresh_sources_internal(true);
}

void MultiviewerWindow::show_about(framework::ShellContext& shell) {
  about.opener.children.reap();
  if (!about.about_open && !about.third_party_open) return;
  const framework::AboutPageConfig config = about::about_config();
  if (about.about_open) {
    framework::ensure_about_textures(about, about::icon_png(), about::logo_png(), shell.textures());
    framework::show_about_window(config, about, about::kPrivacyLink, about::kEulaLink);
  }
  framework::show_licenses_window(config, about);
}

void MultiviewerWindow::repaint_policy(framework::ShellContext& shell) {
  const core::MultiviewerApp& e = *engine;
  const bool any_connected = std::any_of(e.viewers.begin(), e.viewers.end(),
                                         [](const core::MultiviewerViewer& v) { return v.shared_source != nullptr; });
  if (!any_connected && !e.config.output_launchpads_enabled && !e.launchpad_overview_open) {
    last_repaint_interval = kIdleRepaint;
  } else {
    double highest = 0.0;
    for (const core::MultiviewerViewer& v : e.viewers) {
      if (v.frame_info) highest = std::max(highest, frame_rate_of(v.frame_info->frame_rate_n, v.frame_info->frame_rate_d));
    }
    last_repaint_interval = active_repaint_interval(highest);
  }
  shell.request_repaint_after(last_repaint_interval);
}

void MultiviewerWindow::release_retired_textures() {
  follow_engine(state, *engine);
  for (const std::uint64_t id : state.retired_textures.take_releasable()) video_textures->release(id);
}

Status MultiviewerWindow::open_debug_viewer() {
  const std::optional<std::filesystem::path> self = host().executable_path();
  if (!self) return make_error("The program's own executable is unknown");
  auto started = children.spawn({self->string(), "--debug"});
  if (!started.ok()) return make_error(started.error());
  return Status::success();
}

void MultiviewerWindow::on_exit() {
  // No command runs from here on: a request still waiting, or one that comes while the engine
  // stops, is answered 503 "App shutting down" at once.
  if (web) web->state.refuse_commands();
  engine->shutdown_all();
  if (web) web->state.stop();
}

}  // namespace ovrex::window
