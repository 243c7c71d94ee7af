#include "viewer/viewer_app.h"

#include <imgui.h>

#include "framework/layout.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "ndi/ndi_config.h"

namespace ovrex::viewer {

NdiViewerApp::NdiViewerApp()
    : audio_chain(audio::AudioChainConfig{std::nullopt, kViewerAudioChannels, kViewerAudioBufferMs}),
      meters(std::make_shared<audio::AudioVisualizerState>(kViewerAudioChannels)),
      created_at(std::chrono::steady_clock::now()) {
  frame_times.reserve(60);
}

std::unique_ptr<NdiViewerApp> NdiViewerApp::create(Start start) {
  const bool discovery = ndi::NdiConfig::load().get_discovery_string().has_value();
  std::unique_ptr<NdiViewerApp> app(new NdiViewerApp());
  app->finder = std::move(start.finder);
  app->update_manager.startup_check_pending = true;
  app->dark_mode = start.dark_mode;
  app->proxy = !start.fullres;
  app->discovery_server = discovery;
  app->refresh_sources_internal(false);
  return app;
}

void NdiViewerApp::refresh_sources_internal(bool force) {
  if (force) {
    finder.reset();
    finder = ndi::NdiFinder::create();
    return;
  }
  if (finder) sources = finder->wait_for_sources();
}

void NdiViewerApp::ui(framework::ShellContext&) {
  framework::theme::apply_theme(nullptr, dark_mode);
  framework::PanelLayout panels;
  panels.central_panel("viewer", [&] { framework::widgets::label(status_text); });
}

void NdiViewerApp::on_exit() {}

}  // namespace ovrex::viewer
