#include "designer/designer_app.h"

#include <imgui.h>

#include "config/designer_storage.h"
#include "framework/layout.h"
#include "framework/widgets.h"

namespace ovrex::designer {

Result<std::unique_ptr<MVDesignerApp>> MVDesignerApp::create() {
  auto layouts = config::designer_storage::load_layouts();
  if (!layouts) return layouts.failure();
  std::unique_ptr<MVDesignerApp> app(new MVDesignerApp());
  app->layout.name = kNewLayoutName;
  app->saved_layouts = std::move(layouts).value();
  app->manage_layouts.layouts = app->saved_layouts;
  return app;
}

void MVDesignerApp::ui(framework::ShellContext&) {
  framework::PanelLayout panels;
  panels.central_panel("designer", [&] { framework::widgets::label(layout.name); });
}

}  // namespace ovrex::designer
