#pragma once
// The layout designer's application object: its whole state between frames. The creator starts
// a new, empty layout and reads the saved custom layouts; the editor's panels, canvas and dialogs
// draw on this state.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "config/custom_layout.h"
#include "framework/shell.h"

namespace ovrex::designer {

// The state of the "Manage Custom Layouts" dialog.
struct ManageLayoutsUi {
  std::vector<config::CustomLayout> layouts;
  bool open = false;
};

class MVDesignerApp : public framework::App {
 public:
  inline static const std::string kNewLayoutName = "New Layout";

  // A new empty layout named "New Layout" over the saved custom layouts (read through the
  // layout storage, on its own database connection). Errors: those of the layout storage.
  static Result<std::unique_ptr<MVDesignerApp>> create();

  void ui(framework::ShellContext& shell) override;

  config::CustomLayout layout;
  std::set<std::size_t> selection;             // indices into layout.boxes
  std::vector<config::ViewerBox> clipboard;
  std::vector<config::CustomLayout> saved_layouts;
  ManageLayoutsUi manage_layouts;
  bool unsaved_changes = false;

 private:
  MVDesignerApp() = default;
};

}  // namespace ovrex::designer
