// Building the engine in its fixed order, and letting it go.

#include <algorithm>

#include "common/fatal.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "config/designer_storage.h"
#include "config/shell_env.h"
#include "core/multiviewer_app.h"
#include "ndi/ndi_config.h"

namespace ovrex::core {

namespace {

// The stored text of a per-launchpad switch. A query that fails stops the start, as the reads of
// the layouts and launchpads do: each switch is saved whole, so one taken for unset would be
// written over at its next change.
std::optional<std::string> read_switch_setting(config::Database& db, std::string_view key) {
  Result<std::optional<std::string>> stored = db.read_setting(key);
  if (!stored) fatal_exit("Failed to read settings: " + stored.error());
  return std::move(stored).value();
}

// A JSON array of names, as the per-launchpad switches store them; empty when missing or unreadable.
std::set<std::string> read_name_set(config::Database& db, std::string_view key) {
  const std::optional<std::string> text = read_switch_setting(db, key);
  if (!text) return {};
  auto names = json::decode(*text, json::array_of(json::read_string));
  if (!names) return {};
  return std::set<std::string>(names->begin(), names->end());
}

config::LaunchpadAudioSources read_audio_sources(config::Database& db) {
  const std::optional<std::string> text = read_switch_setting(db, "launchpad_audio_sources");
  if (!text) return {};
  auto sources = json::decode(*text, config::read_launchpad_audio_sources);
  if (!sources) return {};
  return std::move(sources).value();
}

// The output chain's first start; a failure is reported and a later poll may still start it.
void start_audio_output(audio::AudioChain& chain) {
  const Status status = chain.ensure_stream();
  if (!status.ok()) log_line("Failed to start multiviewer audio output: " + status.error());
}

}  // namespace

std::unique_ptr<MultiviewerApp> MultiviewerApp::create(bool low_bandwidth, bool forced_mode, EngineEnvironment env) {
  if (env.clock == nullptr) env.clock = &system_clock();
  if (!env.audio_backend) env.audio_backend = audio::default_audio_backend();

  // 1. The login shell's environment.
  shell_env::load_login_env();
  // 2. The NDI finder.
  std::optional<ndi::NdiFinder> finder = ndi::NdiFinder::create();
  if (!finder) log_line("Warning: Could not create NDI finder. Make sure NDI SDK is installed.");
  // 3. Whether a discovery server is configured (the text itself is not kept).
  const bool discovery_configured = ndi::NdiConfig::load().get_discovery_string().has_value();
  // 4. Database and configuration.
  Result<config::Database> db = env.database_file ? config::Database::open_at(*env.database_file)
                                                  : config::Database::open();
  if (!db) fatal_exit(db.error());
  config::MultiviewerConfig loaded = value_or_exit(config::MultiviewerConfig::load(db.value()));

  std::unique_ptr<MultiviewerApp> app(
      new MultiviewerApp(env, std::move(db).value(), std::move(finder), std::move(loaded)));
  app->discovery_server_configured = discovery_configured;
  app->build(low_bandwidth, forced_mode, env);
  return app;
}

MultiviewerApp::MultiviewerApp(const EngineEnvironment& env, config::Database db,
                               std::optional<ndi::NdiFinder> found_finder, config::MultiviewerConfig loaded)
    : finder(std::move(found_finder)),
      config(std::move(loaded)),
      database(std::move(db)),
      media_engine(*env.clock),
      audio_chain(audio::AudioChainConfig{std::nullopt, 16, 400}, env.audio_backend, *env.clock),
      clock_(env.clock),
      run_mode_(env.run_mode),
      audio_backend_(env.audio_backend),
      make_finder_(env.make_finder ? env.make_finder : [] { return ndi::NdiFinder::create(); }) {}

void MultiviewerApp::build(bool low_bandwidth, bool forced_mode, const EngineEnvironment& env) {
  const Clock& clk = *clock_;
  // 5. Forced peer-node mode, in memory only.
  if (forced_mode) config.orbiq_enabled = true;
  // 6.-7. Layouts and launchpads; these start-up reads stop the program when they fail. The
  // custom layouts are read as the layout designer reads them, so the layouts of earlier
  // versions are imported when there is no custom layout.
  config.custom_layouts = take_stored_layouts(value_or_exit(config::designer_storage::load_stored_layouts(database)));
  last_stored_launchpads = value_or_exit(database.load_launchpads());
  // The saved router routes are read here too (they start at step 20): they are saved whole, so
  // an engine that could not read them would save the table back without them.
  std::vector<config::StoredRouterRow> stored_routes = value_or_exit(database.load_router_rows());
  const std::vector<CustomLayout> layouts = all_layouts();
  const std::vector<MultiviewerLaunchpad> launchpads = value_or_exit(config::MultiviewerConfig::load_launchpads_ordered(database));
  // 8. The active launchpad.
  const MultiviewerLaunchpad* active = nullptr;
  if (config.last_active_launchpad) {
    for (const auto& pad : launchpads) {
      if (pad.name == *config.last_active_launchpad) {
        active = &pad;
        break;
      }
    }
  } else if (!launchpads.empty()) {
    active = &launchpads.front();
  }
  if (active != nullptr) {
    active_launchpad = active->name;
    const bool layout_exists = std::any_of(layouts.begin(), layouts.end(),
                                           [&](const CustomLayout& l) { return l.name == active->layout; });
    if (layout_exists && active->layout != config.layout.name()) {
      config.layout = config::MultiviewLayout::custom(active->layout);
    }
    if (!layout_exists) layout_fallback = LayoutFallback{active->name, active->layout};
    config.quadrant_sources = active->quadrant_sources;
    restore_pending = true;
  }
  // 9. Receive bandwidth.
  if (config.bandwidth_mode) {
    bandwidth = *config.bandwidth_mode == config::NdiBandwidth::Lowest ? ndi::NdiBandwidth::Lowest
                                                                       : ndi::NdiBandwidth::Highest;
  } else {
    bandwidth = low_bandwidth ? ndi::NdiBandwidth::Lowest : ndi::NdiBandwidth::Highest;
  }
  // 10. One viewer per box of the current layout (one when the layout is unknown).
  const std::string layout_name = config.layout.name();
  std::size_t boxes = 1;
  for (const auto& l : layouts) {
    if (l.name == layout_name) {
      boxes = l.boxes.size();
      break;
    }
  }
  viewers.clear();
  for (std::size_t i = 0; i < boxes; ++i) viewers.push_back(MultiviewerViewer::create(clk.now()));
  // 11. Display switches.
  dark_mode = config.dark_mode;
  // Only a window shows the launchpad overview; without one only the active launchpad and the
  // launchpads with an output switched on are composed and connected.
  launchpad_overview_open = run_mode_ == EngineRunMode::Window && !config.open_on_last_viewer;
  // 12.-13. Output devices and the local audio output.
  output_device_names = audio::list_output_devices(*audio_backend_);
  if (config.audio_output_device) audio_chain.set_device_name(config.audio_output_device);
  start_audio_output(audio_chain);
  // 14.-15. The preview encoder, then the web API when it is switched on (the web side belongs
  // to the run mode, which gives its start).
  if (env.start_web_side) env.start_web_side(*this);
  // 16. The launchpad manager's list.
  launchpad_manager_list = value_or_exit(config::MultiviewerConfig::load_launchpads_ordered(database));
  // 17. Per-launchpad switches.
  ndi_output_launchpads = read_name_set(database, "ndi_output_launchpads");
  disabled_launchpads = read_name_set(database, "disabled_launchpads");
  if (auto deck = read_switch_setting(database, "decklink_output_launchpad"); deck && !deck->empty()) {
    decklink_output_launchpad = *deck;
  }
  launchpad_audio_sources = read_audio_sources(database);
  launchpad_dock_meter_strip = read_name_set(database, "launchpad_dock_meter_strip");
  // 18. First refresh instant; the input-audio engine (the widget renderer joins with the
  // program-output library; the media engine is already empty).
  last_auto_refresh = clk.now();
  audio_input_engine = std::make_unique<audio::AudioInputEngine>(audio_backend_, clk);
  // 19. Network monitor, then the finder's timers.
  network_monitor = env.make_network_monitor ? env.make_network_monitor(clk)
                                             : std::make_unique<ndi::PollingNetworkMonitor>(clk);
  finder_created_at = clk.now();
  next_forced_refresh = clk.now();
  // 20. Saved router routes, in stored order, until kMaxRouterOutputs run; the rows after those,
  // and any refused (no NDI runtime, say, or a row that does not read as a route), stay stored in
  // their places without starting. Each pending target is bound to the route created for its
  // row, so a row whose route cannot be created takes no other route's target with it.
  for (config::StoredRouterRow& row : stored_routes) {
    unstarted_routes.push_back(UnstartedRoute{std::move(row)});
  }
  start_unstarted_routes();
  const auto beyond_limit = std::count_if(unstarted_routes.begin(), unstarted_routes.end(),
                                          [](const UnstartedRoute& u) { return !u.refused; });
  if (beyond_limit > 0) {
    const std::size_t stored = router.routes().size() + unstarted_routes.size();
    log_line("[Multiviewer] ", std::to_string(stored) + " router outputs are stored; the first " +
                                   std::to_string(kMaxRouterOutputs) + " are started (the most allowed), the other " +
                                   std::to_string(beyond_limit) + " stay stored and are not started");
  }
  // 21. The active launchpad's output entry.
  if (active_launchpad) update_launchpad_output_cache(*active_launchpad, layout_name, config.quadrant_sources);
}

MultiviewerApp::~MultiviewerApp() {
  shutdown_all();
  // Stopped monitors end after their current pass; wait for them so no thread outlives its owner.
  for (AudioMonitorHandle& retired : retired_monitors) {
    if (retired.thread.joinable()) retired.thread.join();
  }
  retired_monitors.clear();
}

}  // namespace ovrex::core
