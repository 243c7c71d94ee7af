// Layouts, launchpads, the launchpads' output entries and the layout designer process.

#include <algorithm>

#include "common/host.h"
#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

void MultiviewerApp::log_read_failure(const std::string& message) {
  if (logged_read_failures.insert(message).second) log_line(message);
}

std::vector<CustomLayout> MultiviewerApp::custom_layouts() {
  Result<std::vector<CustomLayout>> read = read_custom_layouts();
  if (!read) return last_custom_layouts;
  return std::move(read).value();
}

Result<std::vector<CustomLayout>> MultiviewerApp::read_custom_layouts() {
  Result<config::StoredLayouts> read = config::MultiviewerConfig::load_stored_custom_layouts(database);
  if (!read) {
    log_read_failure(read.error());
    return read.failure();
  }
  return take_stored_layouts(std::move(read).value());
}

namespace {

// The rows a read of a table gave, with each stored row that did not read (`unreadable_now`)
// standing as it was read last, when it was: a row that does not read is still stored. A row that
// stops reading is logged once ("Stored KIND 'NAME' cannot be read; ..."); `unreadable` becomes
// the names of the rows that did not read.
template <class Row>
std::vector<Row> with_unreadable_as_read_last(std::vector<Row> rows, std::vector<std::string> unreadable_now,
                                              const std::vector<Row>& read_last, std::set<std::string>& unreadable,
                                              const std::string& kind) {
  std::set<std::string> names;
  for (std::string& name : unreadable_now) {
    auto last = std::find_if(read_last.begin(), read_last.end(), [&](const Row& row) { return row.name == name; });
    const bool known = last != read_last.end();
    if (unreadable.count(name) == 0) {
      log_line("[Multiviewer] ", "Stored " + kind + " '" + name + "' cannot be read; " +
                                     (known ? "using it as last read until it reads again" : "it is used once it reads"));
    }
    if (known) rows.push_back(*last);
    names.insert(std::move(name));
  }
  unreadable = std::move(names);
  return rows;
}

}  // namespace

std::vector<CustomLayout> MultiviewerApp::take_stored_layouts(config::StoredLayouts stored) {
  last_custom_layouts = with_unreadable_as_read_last(std::move(stored.layouts), std::move(stored.unreadable),
                                                     last_custom_layouts, unreadable_layouts, "layout");
  return last_custom_layouts;
}

std::vector<MultiviewerLaunchpad> MultiviewerApp::stored_launchpads() {
  Result<config::Database::LaunchpadRows> read = database.load_launchpad_rows();
  if (!read) {
    log_read_failure(read.error());
    return last_stored_launchpads;
  }
  last_stored_launchpads = with_unreadable_as_read_last(std::move(read->launchpads), std::move(read->unreadable),
                                                        last_stored_launchpads, unreadable_launchpads, "launchpad");
  return last_stored_launchpads;
}

Result<std::vector<MultiviewerLaunchpad>> MultiviewerApp::launchpads_ordered() {
  Result<std::vector<MultiviewerLaunchpad>> read = config::MultiviewerConfig::load_launchpads_ordered(database);
  if (!read) log_read_failure(read.error());
  return read;
}

std::vector<CustomLayout> MultiviewerApp::all_layouts() { return all_layouts_with(custom_layouts()); }

std::vector<CustomLayout> MultiviewerApp::all_layouts_with(std::vector<CustomLayout> custom) const {
  std::vector<CustomLayout> layouts = config::MultiviewerConfig::load_default_layouts();
  const auto builtin = config::Database::default_layout_names();
  for (CustomLayout& layout : custom) {
    bool shadowed = builtin.count(layout.name) != 0;
    for (std::size_t i = 0; !shadowed && i < layouts.size(); ++i) shadowed = layouts[i].name == layout.name;
    if (!shadowed) layouts.push_back(std::move(layout));
  }
  return layouts;
}

std::vector<CustomLayout> MultiviewerApp::default_layouts() const {
  return config::MultiviewerConfig::load_default_layouts();
}

bool MultiviewerApp::is_builtin_layout(std::string_view name) const {
  return config::Database::default_layout_names().count(std::string(name)) != 0;
}

std::string MultiviewerApp::first_builtin_layout_name() const {
  const std::vector<CustomLayout> builtin = default_layouts();
  return builtin.empty() ? std::string("2x2") : builtin.front().name;
}

bool MultiviewerApp::leave_vanished_layout(const std::vector<CustomLayout>& stored) {
  check_main_thread();
  const std::string shown = config.layout.name();
  if (is_builtin_layout(shown)) return false;
  if (std::any_of(stored.begin(), stored.end(), [&](const CustomLayout& l) { return l.name == shown; })) return false;
  // Stored in a row that does not read: no deletion, whatever else the read gave.
  if (unreadable_layouts.count(shown) != 0) return false;
  const std::string first = first_builtin_layout_name();
  log_line("[Multiviewer] ", "Layout '" + shown + "' is no longer stored; showing '" + first + "' in its place");
  launchpad_status = "Layout '" + shown + "' is no longer stored; showing '" + first + "'.";
  launchpad_status_until = clock_->now() + kLaunchpadStatusShown;
  // As a choice of layout: the active launchpad's sources are saved first, then it stores the
  // new layout (one shown through a fallback keeps its own layout name).
  save_active_launchpad_sources();
  rebuild_viewers_for_layout(first, true);
  return true;
}

std::optional<std::vector<CustomLayout>> MultiviewerApp::follow_stored_layouts() {
  const std::optional<std::string> own = active_fallback_stored_layout();
  const bool own_custom = own && !is_builtin_layout(*own);
  if (is_builtin_layout(config.layout.name()) && !own_custom) return std::nullopt;
  const bool shown_unreadable = unreadable_layouts.count(config.layout.name()) != 0;
  Result<std::vector<CustomLayout>> read = read_custom_layouts();
  // A failed read proves nothing: the pass goes on with the last list read.
  if (!read) return last_custom_layouts;
  std::vector<CustomLayout> stored = std::move(read).value();
  if (leave_vanished_layout(stored)) return stored;
  const auto held = [&](const std::string& name) -> const CustomLayout* {
    auto it = std::find_if(stored.begin(), stored.end(), [&](const CustomLayout& l) { return l.name == name; });
    return it == stored.end() ? nullptr : &*it;
  };
  // The active launchpad shown through a fallback is shown in its own layout once that reads, as
  // a launchpad switch would show it.
  if (own_custom && held(*own)) {
    layout_fallback.reset();
    if (*own != config.layout.name()) {
      change_layout_internal(*own, false);
      log_if_failed(database.save_config(config));
      return stored;
    }
  }
  // The layout on screen reads again: its viewers follow its boxes.
  const std::string shown = config.layout.name();
  if (shown_unreadable && unreadable_layouts.count(shown) == 0) {
    const CustomLayout* layout = held(shown);
    if (layout != nullptr && layout->boxes.size() != viewers.size()) rebuild_viewers_for_layout(shown, false);
  }
  return stored;
}

std::optional<CustomLayout> MultiviewerApp::resolve_layout_by_name(std::string_view name) {
  for (CustomLayout& layout : config::MultiviewerConfig::load_default_layouts()) {
    if (layout.name == name) return std::move(layout);
  }
  const auto builtin = config::Database::default_layout_names();
  for (CustomLayout& layout : custom_layouts()) {
    if (layout.name == name && builtin.count(layout.name) == 0) return std::move(layout);
  }
  return std::nullopt;
}

std::size_t MultiviewerApp::box_count_of(const std::string& layout_name) {
  for (const CustomLayout& layout : all_layouts()) {
    if (layout.name == layout_name) return layout.boxes.size();
  }
  return 1;
}

void MultiviewerApp::change_layout(const std::string& name) {
  save_active_launchpad_sources();
  change_layout_internal(name, true);
}

void MultiviewerApp::change_layout_internal(const std::string& name, bool persist) {
  check_main_thread();
  // The user's choice of a layout ends a fallback: the launchpad stores the chosen one, also the
  // one already shown.
  if (persist && active_fallback_stored_layout()) {
    layout_fallback.reset();
    if (name == config.layout.name()) store_active_launchpad_layout(name);
  }
  // 1. The layout already shown: nothing at all.
  if (name == config.layout.name()) return;
  rebuild_viewers_for_layout(name, persist);
}

void MultiviewerApp::rebuild_layout(const std::string& name) {
  save_active_launchpad_sources();
  rebuild_viewers_for_layout(name, true);
}

void MultiviewerApp::rebuild_viewers_for_layout(const std::string& name, bool persist) {
  // 2. The viewers go: their receivers and taps are released first.
  const Clock::time_point now = clock_->now();
  for (MultiviewerViewer& viewer : viewers) {
    release_viewer_receiver(viewer, false);
    viewer.cleanup_with_mode(now);
  }
  // 3.-4.
  const std::size_t boxes = box_count_of(name);
  config.layout = config::MultiviewLayout::custom(name);
  // 5. One mask per box for the active launchpad; the list never shrinks.
  std::vector<StereoPairMask>& masks = stereo_pair_masks[stereo_key()];
  while (masks.size() < boxes) masks.push_back(kAllStereoPairs);
  // 6. New empty viewers, one per box.
  viewers.clear();
  for (std::size_t i = 0; i < boxes; ++i) viewers.push_back(MultiviewerViewer::create(now));
  // 7.-8. The front ends see new viewers.
  ++viewers_generation_;
  if (monitored_viewer && *monitored_viewer >= viewers.size()) {
    stop_audio_monitor();
    monitored_viewer.reset();
    monitor_pair_mask = kAllStereoPairs;
  }
  if (audio_output_viewer && *audio_output_viewer >= viewers.size()) audio_output_viewer.reset();
  if (projected_viewer && *projected_viewer >= viewers.size()) projected_viewer.reset();
  // 9. Stored: the configuration and the active launchpad's layout.
  if (persist) {
    log_if_failed(database.save_config(config));
    // A launchpad shown through a fallback whose layout is only rebuilt keeps its own name.
    if (!active_fallback_stored_layout()) store_active_launchpad_layout(name);
  }
  // 10. The saved sources come back into the new viewers.
  sources_restored = false;
  restore_started.reset();
}

void MultiviewerApp::store_active_launchpad_layout(const std::string& layout) {
  if (!active_launchpad) return;
  (void)database.set_launchpad_layout(*active_launchpad, layout);
}

std::optional<std::string> MultiviewerApp::active_fallback_stored_layout() const {
  if (!layout_fallback || active_launchpad != layout_fallback->launchpad) return std::nullopt;
  return layout_fallback->stored_layout;
}

void MultiviewerApp::save_active_launchpad_sources() {
  if (!active_launchpad) return;
  const std::string name = *active_launchpad;
  const std::string layout = active_fallback_stored_layout().value_or(config.layout.name());
  (void)database.save_launchpad(name, layout, config.quadrant_sources);
  config.last_active_launchpad = name;
  log_if_failed(database.save_config(config));
  update_launchpad_output_cache(name, layout, config.quadrant_sources);
}

void MultiviewerApp::update_launchpad_output_cache(const std::string& launchpad, const std::string& layout,
                                                   const std::vector<std::optional<std::string>>& quadrant_sources) {
  for (LaunchpadOutputBridge& entry : output_bridges) {
    if (entry.launchpad_name == launchpad) {
      entry.layout = layout;
      entry.quadrant_sources = quadrant_sources;
      return;
    }
  }
  // The empty output name is replaced by the proper one at the output driver's next pass.
  output_bridges.push_back(make_output_entry(launchpad, layout, quadrant_sources, std::string()));
}

void MultiviewerApp::apply_launchpad(const MultiviewerLaunchpad& launchpad) {
  const std::vector<CustomLayout> layouts = all_layouts();
  const bool known = std::any_of(layouts.begin(), layouts.end(),
                                 [&](const CustomLayout& l) { return l.name == launchpad.layout; });
  if (known) {
    layout_fallback.reset();
    change_layout_internal(launchpad.layout, false);
  } else {
    layout_fallback = LayoutFallback{launchpad.name, launchpad.layout};
    // A row that is stored but has never read is no missing layout: it is shown once it reads.
    const bool unreadable = unreadable_layouts.count(launchpad.layout) != 0;
    launchpad_status = "Launchpad '" + launchpad.name + "' layout '" + launchpad.layout +
                       (unreadable ? "' cannot be read" : "' is missing") + "; using previous layout.";
    launchpad_status_until = clock_->now() + kLaunchpadStatusShown;
  }
  config.quadrant_sources = launchpad.quadrant_sources;
  config.last_active_launchpad = launchpad.name;
  log_if_failed(database.save_config(config));
  sources_restored = false;
  restore_started.reset();
  restore_pending = true;
  // What the viewers hold follows the launchpad's sources at once, so nothing of the launchpad
  // shown before is reported as this one's: viewers kept from it (its layout is the same one, or
  // the one used in place of a missing layout) show nothing where this launchpad has no source.
  keep_viewers_on_saved_sources();
}

Status MultiviewerApp::select_launchpad_by_index(std::size_t index) {
  check_main_thread();
  Result<std::vector<MultiviewerLaunchpad>> launchpads = launchpads_ordered();
  if (!launchpads) return launchpads.failure();
  if (index >= launchpads->size()) return {};
  return activate_launchpad((*launchpads)[index], false);
}

void MultiviewerApp::open_designer() {
  if (designer_child) {
    if (!designer_child->try_reap()) return;  // at most one designer runs
    designer_child.reset();
  }
  const std::optional<std::filesystem::path> self = host().executable_path();
  if (!self) return;
  designer_child = DesignerChild::spawn(*self);
}

void MultiviewerApp::reap_designer_child() {
  if (designer_child && designer_child->try_reap()) designer_child.reset();
}

}  // namespace ovrex::core
