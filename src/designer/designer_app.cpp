/*
 * Builds the designer and carries out the editing operations that add and remove boxes on the
 * layout being edited. create() runs the constructor and then reads the saved layouts, failing
 * with the storage's error. Each add places its box at the tiled position for its size, appends
 * it, makes it the only selection and marks the layout changed; NDI viewers also take the lowest
 * free number. delete_selected works from the highest index down and keeps the drag and
 * logo-chooser indices on their boxes. reset_to_new_layout clears every piece of per-layout state.
 */
#include "designer/designer_app.h"

#include <algorithm>

#include <imgui.h>

#include "config/multiviewer_config.h"
#include "designer/editing.h"

namespace ovrex::designer {

using config::ViewerType;

MVDesignerApp::MVDesignerApp()
    : file_dialog(std::make_unique<ZenityFileDialog>()),
      storage(LayoutStorage::per_user()),
      logos_dir([] { return config::MultiviewerConfig::logos_dir(); }) {
  layout.name = kNewLayoutName;
}

Result<std::unique_ptr<MVDesignerApp>> MVDesignerApp::create() {
  auto app = std::make_unique<MVDesignerApp>();
  auto layouts = app->storage.load_layouts();
  if (!layouts) return layouts.failure();
  app->manage_layouts.layouts = std::move(layouts).value();
  return app;
}

void MVDesignerApp::ensure_unique_ndi_numbers() {
  if (renumber_duplicates(layout.boxes)) dirty = true;
}

void MVDesignerApp::add_viewer_with_preset(int preset) {
  // The preset indexes kPresetSides, whose entries are the side of a square box.
  if (preset < 0 || preset > 5) return;
  const float s = kPresetSides[preset];
  const auto [x, y] = compute_tiled_position(layout.boxes, s, s);
  const auto n = next_ndi_number_opt(layout.boxes);
  // With no free number, the layout is left unchanged and only the status says why.
  if (!n) {
    status = kViewerLimitText;
    return;
  }
  ViewerBox box = blank_box(ViewerType::NdiSource, x, y, s, s);
  box.viewer_number = *n;
  layout.boxes.push_back(box);
  ensure_unique_ndi_numbers();
  selected = {layout.boxes.size() - 1};
  dirty = true;
}

void MVDesignerApp::add_clock_kind(ViewerType type) {
  const ClockKindSpec spec = clock_spec(type);
  const auto [x, y] = compute_tiled_position(layout.boxes, spec.width, spec.height);
  ViewerBox box = blank_box(type, x, y, spec.width, spec.height);
  // Each clock takes the current letter, and the next letter moves on; a reset to a new layout
  // starts again at 'A'.
  box.clock_letter = next_clock_letter;
  box.font_scale = spec.font_scale;
  layout.boxes.push_back(box);
  next_clock_letter = advance_clock_letter(next_clock_letter);
  selected = {layout.boxes.size() - 1};
  dirty = true;
}

void MVDesignerApp::add_clock_widget() { add_clock_kind(ViewerType::Clock); }
void MVDesignerApp::add_clock_date_widget() { add_clock_kind(ViewerType::ClockDate); }
void MVDesignerApp::add_studio_clock_widget() { add_clock_kind(ViewerType::StudioClock); }

void MVDesignerApp::add_plain_widget(ViewerType type, float w, float h) {
  const auto [x, y] = compute_tiled_position(layout.boxes, w, h);
  layout.boxes.push_back(blank_box(type, x, y, w, h));
  selected = {layout.boxes.size() - 1};
  dirty = true;
  ensure_unique_ndi_numbers();
}

void MVDesignerApp::add_logo_widget() { add_plain_widget(ViewerType::Logo, kLogoWidth, kLogoHeight); }
void MVDesignerApp::add_audio_bars_widget() {
  add_plain_widget(ViewerType::AudioBars, kAudioBarsWidth, kAudioBarsHeight);
}

void MVDesignerApp::delete_selected() {
  if (selected.empty()) return;
  std::vector<std::uint64_t> numbers;
  int widgets = 0;
  // Erasing from the highest index down keeps the lower indices still to be erased valid. For a
  // selection of {1, 3}, box 3 goes first, then box 1, and a drag on box 4 moves to 3 and then to
  // 2.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const std::size_t i = *it;
    if (i >= layout.boxes.size()) continue;
    // Copied before the erase, which would invalidate a reference.
    const ViewerBox removed = layout.boxes[i];
    layout.boxes.erase(layout.boxes.begin() + static_cast<std::ptrdiff_t>(i));
    if (removed.viewer_type == ViewerType::NdiSource)
      numbers.push_back(removed.viewer_number);
    else
      ++widgets;
    if (dragging && *dragging == i)
      dragging.reset();
    else if (dragging && *dragging > i)
      --*dragging;
    // A logo chooser still shown keeps answering for its own box, wherever that box now sits.
    if (logo_choice_box && *logo_choice_box == i)
      logo_choice_box.reset();
    else if (logo_choice_box && *logo_choice_box > i)
      --*logo_choice_box;
  }
  selected.clear();
  // After any deletion the last remaining box, if there is one, becomes the selection.
  if (!layout.boxes.empty()) selected.insert(layout.boxes.size() - 1);
  // The status is replaced only when deletion_status produces text.
  if (auto text = deletion_status(std::move(numbers), widgets)) status = std::move(text);
  dirty = true;
}

void MVDesignerApp::reset_to_new_layout() {
  layout = config::CustomLayout{kNewLayoutName, {}};
  next_clock_letter = U'A';
  selected.clear();
  dragging.reset();
  logo_choice_box.reset();
  drag_moved = false;
  tz_filter.clear();
  clipboard.clear();
  status.reset();
  pending_delete.reset();
  pending_action.reset();
  dirty = false;
  show_unsaved_dialog = false;
}

}  // namespace ovrex::designer
