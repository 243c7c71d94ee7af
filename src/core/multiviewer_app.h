#pragma once
// The multiviewer engine: the state that the headless loop, the web API and the window drive,
// and the operations they call. Built once per process by MultiviewerApp::create in a fixed
// order from the stored configuration; lives until the process ends.
//
// Threading: every field belongs to the main thread (the one that built the engine), which runs
// every operation below; debug builds check it in the operations the front ends drive. Other
// threads reach only what is handed to them: the "ndi-finder" thread makes a new finder, or
// runs a waiting pass on the finder lent to it, and hands it back through a channel; receivers'
// capture threads write the slots the viewers keep handles on (try-locked here), the audio
// monitor thread reads a viewer's tap and feeds the output chain's queue (lock-free), the output
// chain's start thread, and the output compositor, which reaches the output bridges, preview
// buffers and its input under their locks.
//
// Both front ends (the headless loop and the window) drive the engine every frame through one
// entry, run_frame_duties, which runs the ordered list of duties in frame_duties.h; each front
// end adds only its own steps through the hooks (the window's keyboard and picture uploads) and
// after it (the web commands, drawing, status lines). Every timing rule reads the clock given at
// creation, so tests step time. The output driver runs update_output_source_frame on each output
// source; the window's launchpad overview runs it as well while it is open.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/device.h"
#include "audio/input.h"
#include "common/clock.h"
#include "common/channel.h"
#include "common/owned_threads.h"
#include "common/retry_pace.h"
#include "common/thread_check.h"
#include "config/database.h"
#include "config/launchpad.h"
#include "config/launchpad_audio.h"
#include "config/multiviewer_config.h"
#include "core/audio_monitor.h"
#include "audio/audio_start_retry.h"
#include "core/designer_child.h"
#include "core/frame_duties.h"
#include "core/launchpad_output_entry.h"
#include "core/output_source.h"
#include "core/source_offline.h"
#include "core/source_slots.h"
#include "core/viewer.h"
#include "core/viewer_source_plan.h"
#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_source.h"
#include "ndi/network_monitor.h"
#include "ndi/ptz.h"
#include "ndi/router.h"
#include "output/compositor_thread.h"

namespace ovrex::core {

using config::CustomLayout;
using config::MultiviewerLaunchpad;

// The run mode that builds the engine. Only the headless mode acts on a shutdown request.
enum class EngineRunMode { Window, Headless };

class MultiviewerApp;

// What the engine takes from its surroundings; every member has the real program's default.
struct EngineEnvironment {
  const Clock* clock = &system_clock();
  EngineRunMode run_mode = EngineRunMode::Window;
  // The local audio device facility; null: the real one.
  std::shared_ptr<audio::AudioBackend> audio_backend;
  // The database file; none: the per-user database.
  std::optional<std::filesystem::path> database_file;
  // Builds the network monitor; null: a PollingNetworkMonitor on the engine's clock.
  std::function<std::unique_ptr<ndi::NetworkMonitor>(const Clock&)> make_network_monitor;
  // Starts the engine's web side (the preview encoder, then the web API when the settings switch
  // it on) while the engine is built: after the local audio output has been started and before
  // the launchpad switches, the router routes and the active launchpad's output entry are
  // loaded. The run mode that owns the web side gives it; null: no web side.
  std::function<void(MultiviewerApp&)> start_web_side;
  // Makes and primes the finder that replaces the current one after a discovery change; it runs
  // on the engine's "ndi-finder" thread. Null: NdiFinder::create.
  std::function<std::optional<ndi::NdiFinder>()> make_finder;
};

// What the "ndi-finder" thread hands back to the main thread: a new finder made after a
// discovery change, or the current finder lent for a waiting pass together with what that pass
// found (the program's own outputs not yet removed).
struct FinderWork {
  std::optional<ndi::NdiFinder> finder;
  std::optional<std::vector<ndi::NdiSource>> found;  // set by a waiting pass only
};

// How often the source list is read, and the rules around finder re-creation.
inline constexpr std::chrono::seconds kAutoRefreshInterval{2};
inline constexpr std::chrono::seconds kEmptyListKeep{10};
inline constexpr std::chrono::seconds kForcedRefreshSpacing{5};
inline constexpr std::chrono::seconds kDiscoveryRecovery{120};
// While a slate is shown, the window repaints this often.
inline constexpr std::chrono::milliseconds kOfflineRepaint{200};
// A restore run gives up after this long.
inline constexpr std::chrono::seconds kRestoreGiveUp{30};
// A viewer whose receiver could not be made for its listed saved source tries again this often.
inline constexpr std::chrono::seconds kViewerConnectRetry{2};
// A source a launchpad whose picture is needed names, whose receiver could not be made for the
// program outputs, is tried again this often: the viewers' pace.
inline constexpr std::chrono::seconds kOutputSourceRetry{2};
inline constexpr std::chrono::seconds kLaunchpadStatusShown{6};

// A saved route's target that waits for its source to be discovered. It belongs to the routing
// output with that id (NdiRoute::id): removing or renaming the route drops it, and no other route
// can ever receive it.
struct PendingRoute {
  std::uint64_t route_id = 0;
  std::string source_name;
  bool operator==(const PendingRoute&) const = default;
};

// A stored router route that does not run: beyond kMaxRouterOutputs, or refused. A row is
// refused by the router, or before it when it does not read as a route (a name or source stored
// as a blob, as text that is not UTF-8, ...) or its name is one no route may have (a NUL or another
// control character). It keeps its place in the stored list, right before the running route
// numbered `running_before` (after the last one when that is the number of running routes), and
// is written back exactly as it was read. A refused row is not tried again until the next start
// (the router appends the routes it starts, so a row started there would run out of its stored
// order); the others start in order as room is made.
struct UnstartedRoute {
  config::StoredRouterRow row;
  std::size_t running_before = 0;
  bool refused = false;
};

// Why a change of the router failed: the database did not store it (nothing changed), the
// router refused it (the stored routes are as before), or a new output would pass
// kMaxRouterOutputs (nothing changed).
enum class RouterChangeError { NotStored = 1, Refused = 2, LimitReached = 3 };

// The most router outputs the engine runs. Each is a thread and three descriptors of its own; at
// 32 they stay well within a 1024-descriptor limit beside 64 sources and their receivers. Stored
// outputs beyond it stay stored without running (one line at start says so): the stored list
// runs its first 32.
inline constexpr std::size_t kMaxRouterOutputs = 32;

// A launchpad shown through another layout because its own was missing when it was applied: its
// name and the layout name it keeps in the store until the user chooses a layout for it.
struct LayoutFallback {
  std::string launchpad;
  std::string stored_layout;
  bool operator==(const LayoutFallback&) const = default;
};

// The three axis-inversion switches of one camera.
struct PtzInversion {
  bool pan = false;
  bool tilt = false;
  bool zoom = false;
  bool operator==(const PtzInversion&) const = default;
};

// Receive settings passed to the media engine, as every start begins with them (they are not
// stored): RGBX/RGBA (code 2; the capture turns either 8-bit order into RGBA) and the normal,
// buffered latency mode (0). The Video preferences mark these as the defaults.
inline constexpr std::uint8_t kDefaultColorFormat = 2;
inline constexpr std::uint8_t kDefaultLatencyMode = 0;

class MultiviewerApp {
 public:
  // Builds the engine (low_bandwidth: the proxy stream unless a bandwidth is stored;
  // forced_mode: peer-node mode on in memory). Stops the program when the database cannot be
  // opened or prepared. Callers run refresh_sources_internal(false) right after.
  static std::unique_ptr<MultiviewerApp> create(bool low_bandwidth, bool forced_mode, EngineEnvironment env = {});
  // Runs shutdown_all (again, when the caller already did), then waits for the stopped audio
  // monitors' threads.
  ~MultiviewerApp();
  MultiviewerApp(const MultiviewerApp&) = delete;
  MultiviewerApp& operator=(const MultiviewerApp&) = delete;

  const Clock& clock() const { return *clock_; }
  EngineRunMode run_mode() const { return run_mode_; }
  // The local audio device facility the engine was built with.
  audio::AudioBackend& audio_backend() const { return *audio_backend_; }

  // ---- Source discovery and stable slots ----
  // Reads the finder's current list without waiting, at most every 2 s. Each call first takes in
  // the finder work that has finished (adopt_finder_work).
  void auto_refresh_sources();
  // force: makes a new finder on the "ndi-finder" thread and returns at once; the new finder
  // takes the old one's place once it is primed (adopt_finder_work), and the list is read from
  // it by the next periodic refresh. A request while finder work runs is served once that work
  // is taken in, with the configuration of that moment. Otherwise: waits for the finder's sources
  // on the calling thread (the engine's first discovery); nothing while the finder is away on a
  // waiting pass.
  void refresh_sources_internal(bool force);
  // A waiting pass (refresh_sources_internal(false)) on the "ndi-finder" thread, for the
  // window's refresh actions: returns at once; the list it finds replaces the current one when
  // adopt_finder_work takes it in. Nothing while finder work runs.
  void request_source_refresh();
  // Takes in the finder work that has finished, without waiting: a new finder replaces the old
  // one (with the bookkeeping of a forced refresh), a lent finder comes back with its pass's
  // list. True when something was taken in.
  bool adopt_finder_work();
  // Finder work is running or waiting to be taken in.
  bool finder_work_pending() const { return finder_work_.has_value(); }
  bool reconcile_source_slots(Clock::time_point now);
  // Keeps `offline_since` for the sources of the output entries and the viewers' saved sources;
  // the time after which the caller should repaint, if any.
  std::optional<std::chrono::nanoseconds> update_source_offline_since();
  // The names of every launchpad's program output (and the bare output name), which are never
  // listed or connected as sources.
  BlockedNames blocked_source_names();
  std::size_t pick_source_index_by_transport_pref(std::size_t index) const;
  std::optional<std::string> viewer_source_name(std::size_t viewer) const;

  // ---- Viewers and connections ----
  // A new connection attaches with the receive settings wanted_receiver_flags gives; a receiver
  // already running under the key with another bandwidth or colour format is made again with
  // them first (its other viewers reconnect next frame, the outputs re-resolve theirs).
  // True when the viewer shows the slot's source now, or is queued to connect to it next frame;
  // false when the slot's source is not listed now, is one of the program's own outputs, or its
  // receiver cannot be made (the viewer then shows nothing).
  bool connect_viewer_internal_impl(std::size_t viewer, std::size_t slot, bool persist, bool force);
  // The attach flags for the receiver under `key`, given the viewers using it and `joining`, the
  // own quality of a viewer about to use it (none: it has none): the own quality of the viewers
  // that have one when they all agree, else the engine-wide bandwidth; with the engine's colour
  // format and latency mode. None when the viewers' own qualities differ (nobody decides).
  std::optional<std::uint32_t> wanted_receiver_flags(const std::string& key,
                                                     std::optional<ndi::NdiBandwidth> joining) const;
  // Every viewer bound to a source slot lets go of its receiver and is queued to connect again
  // next frame, and the outputs re-resolve theirs, so no receiver made with the old receive
  // settings keeps a user.
  void reconnect_bound_viewers();
  // Stores the configuration and the active launchpad's sources as a choice of `source_name`
  // (none: no source) for the viewer will leave them, in one transaction, before the choice is
  // made (the caller then connects or clears the viewer). Error: the database's (logged); nothing
  // was stored.
  Status store_viewer_source(std::size_t viewer, const std::optional<std::string>& source_name);
  // The same for clearing every viewer's source.
  Status store_sources_cleared();
  // The same for a choice of layout: the configuration's layout and the active launchpad's.
  Status store_layout_choice(const std::string& layout);
  void clear_viewer_source(std::size_t viewer);
  void clear_all_sources();
  // Keeps every viewer on its saved source (keep_viewers_on_saved_sources); true when every viewer
  // of the layout that has a saved source holds a receiver.
  bool restore_viewer_sources();
  void restore_audio_output_viewer();
  // The one rule of what a viewer is connected to, run for every viewer each frame: the receiver
  // of its saved source (the configuration's `quadrant_sources` entry), found by name where that
  // source is listed now, or none (plan_viewer_source says which step each viewer takes). A viewer
  // holding another source, or a slot that no longer carries its saved name, lets go of it and
  // shows nothing; one whose saved source is listed connects there, whether the source is back
  // at another address, the viewer's receiver went with a launchpad switch, or a connection
  // failed (tried again every kViewerConnectRetry). A viewer moving to its source's new address
  // keeps the picture, frame facts, rate and tally that source sent since it came back until the
  // new receiver's own arrive. Nothing is stored: the saved name is the user's last choice for the
  // viewer (each choice rewrites it), so a user's change is never undone. The viewer keeps its own
  // bandwidth, its monitoring and audio output choices. True when any viewer changed.
  bool keep_viewers_on_saved_sources();
  // The rule above for viewer `v` at `now`, for every path that connects a viewer or lets it go:
  // a viewer without a saved source that holds anything is emptied (monitoring and audio output
  // included). True when the viewer changed.
  bool keep_viewer_on_saved_source(std::size_t v, Clock::time_point now);
  // Connects viewer `v` again, where the rule puts it (a quality change, a reconnect request): a
  // viewer on its saved source as listed now is connected again on the slot it is bound to (with
  // `force`, on a fresh receiver made with its receive settings, together with every other viewer
  // of that receiver, next frame); any other viewer takes the rule's step, so a reconnection never
  // reaches a source other than the saved one. True when the viewer holds a receiver, or is
  // queued to connect next frame.
  bool reconnect_viewer(std::size_t v, bool force);
  // The source saved for viewer `v` (its `quadrant_sources` entry); none when empty.
  std::optional<std::string> saved_source_of(std::size_t v) const;
  // The step the rule above takes for viewer `v` now.
  ViewerSourcePlan viewer_source_plan(std::size_t v) const;
  // The viewer holds the receiver of its saved source as listed now, so a command through it
  // reaches that camera.
  bool viewer_reaches_saved_source(std::size_t v) const;
  std::vector<std::size_t> ndi_viewer_indices_in_layout();
  // The axis-inversion switches for the camera shown by `viewer`: the entry of its source in
  // `ptz_inversion_by_source`, else the configuration's three switches.
  PtzInversion ptz_inversion_for(std::size_t viewer) const;
  // The command with the inversion of the camera shown by `viewer` applied.
  ndi::PtzCommand apply_ptz_inversion(std::size_t viewer, const ndi::PtzCommand& command) const;
  // Applies the inversion of the addressed viewer's camera and sends the command through that
  // viewer's receiver; nothing unless the viewer reaches its saved source
  // (viewer_reaches_saved_source).
  void send_ptz_command(std::size_t viewer, const ndi::PtzCommand& command);

  // ---- Verbs both front ends call ----
  // The user's choices that the front ends offer (most of them both the web API and the window),
  // each rule written once: the front ends check their own input, call the verb and show its
  // result in their own way.
  //
  // Why a choice about a viewer was refused or failed: the error code of the verbs below that
  // take a viewer.
  enum class ChoiceError { NoViewer = 1, NotListed = 2, NotStored = 3, NotConnected = 4 };
  // Viewer `viewer` is shown full-screen: the monitored viewer of this moment is remembered
  // (replacing whatever was remembered), `viewer` becomes the monitored one, its monitor starts
  // and it becomes `projected_viewer`. Nothing for a viewer outside the list.
  void start_projection(std::size_t viewer);
  // Ends the projection: a remembered monitor choice is taken out and comes back (a viewer's
  // monitor starts again; a remembered none stops the monitor), and `projected_viewer` is
  // cleared. Without a projection it only clears what is left.
  void end_projection();
  // end_projection when `viewer` is the projected one, else start_projection.
  void toggle_projection(std::size_t viewer);
  // The viewer whose audio plays on the local output (none: no viewer). Its source name is stored
  // first as the configuration's `audio_monitor_source`, so a choice the database refuses is not
  // made (NotStored with the database's message, logged). Choosing a viewer empties the output chain's queue
  // and the viewer's audio taps and starts its monitor on fresh audio; choosing none stops the
  // monitor and the local output. A viewer outside the list is refused (NoViewer) and nothing is
  // stored.
  Status choose_monitored_viewer(std::optional<std::size_t> viewer);
  // The viewer whose audio goes to the program outputs (none: their default). Its source name is
  // stored first as the configuration's `audio_output_source`; refusals as above.
  Status choose_audio_output_viewer(std::optional<std::size_t> viewer);
  // A user's choice of the source in `slot` for `viewer`. Refused with nothing changed for a
  // viewer outside the list (NoViewer, "Viewer index out of range"), for a slot whose source is
  // not listed now (NotListed, "Source not found"), and when the database does not store the
  // choice (NotStored, its message; store_viewer_source). Otherwise the viewer connects and
  // remembers the source, and the active launchpad's sources are saved; NotConnected ("Failed to
  // connect viewer to source") when the viewer could not be connected: it shows nothing, and the
  // choice stays stored.
  Status assign_viewer_source(std::size_t viewer, std::size_t slot);
  // Makes `launchpad` the active one as the user's choice: what the viewers show is saved under
  // the launchpad active before (unless `save_previous` is false: the caller saved it), the
  // choice is stored as the configuration's last active launchpad (one the database refuses
  // changes nothing more; the error is returned), then the launchpad is applied to the viewers
  // (apply_launchpad).
  Status activate_launchpad(const MultiviewerLaunchpad& launchpad, bool save_previous = true);
  // The choice of layout `name` (an existing layout): stored first (store_layout_choice; a
  // refusal changes nothing and is returned), then the active launchpad's sources are saved and
  // the viewers are built for it (change_layout_internal with persist).
  Status choose_layout(const std::string& name);
  // The choice of no source for `viewer`: stored first (store_viewer_source; a refusal changes
  // nothing and is returned as NotStored), then the viewer is cleared (clear_viewer_source). A
  // viewer outside the list is refused (NoViewer) and nothing is stored.
  // (Preferences change through change_preferences, in the Preferences section below.)
  Status unassign_viewer_source(std::size_t viewer);
  // The choice of no source for every viewer: stored first (store_sources_cleared; a refusal
  // changes nothing and is returned as NotStored), then every viewer is cleared
  // (clear_all_sources).
  Status unassign_all_sources();

  // ---- Layouts and launchpads ----
  // The reads below run every pass or every frame. One that fails (the file locked past the
  // busy timeout, an I/O error) is logged once per distinct message; the layouts and the output
  // driver's launchpads go on as the last read that worked gave them, while the user's launchpad
  // choices are refused with the error.
  //
  // The stored custom layouts, built-in names left out. A row that is stored but does not read
  // (a hand edit, another writer) still counts: it is listed as it read last, while the process
  // has read it before, and it is never taken for a deleted layout (one line is logged when it
  // stops reading); it is used as stored once it reads again.
  std::vector<CustomLayout> custom_layouts();
  // The same, read now, where a failed read must not pass for the last list: the read's error
  // (logged as above). A read that works is also the last list.
  Result<std::vector<CustomLayout>> read_custom_layouts();
  // The stored launchpads in the user's order.
  Result<std::vector<MultiviewerLaunchpad>> launchpads_ordered();
  // The stored launchpads in table order; a row that does not read stands as last read (after the
  // others) and is named in `unreadable_launchpads` (one line says so once per run); while the
  // table cannot be read, the list as last read.
  std::vector<MultiviewerLaunchpad> stored_launchpads();
  // The built-in layouts, then the custom ones.
  std::vector<CustomLayout> all_layouts();
  // The built-in layouts, then those of `custom` whose name is not a built-in one.
  std::vector<CustomLayout> all_layouts_with(std::vector<CustomLayout> custom) const;
  std::vector<CustomLayout> default_layouts() const;
  // A built-in layout has that name (it always resolves, whatever the store holds).
  bool is_builtin_layout(std::string_view name) const;
  // The layout shown in place of one that is no longer stored.
  std::string first_builtin_layout_name() const;
  // The one rule for a layout on screen that is no longer stored, whoever removed it (the API, the
  // layout designer's process, any other writer of the database): `stored` is the custom layouts
  // as a read of the store that worked gave them, the last read_custom_layouts (a failed read
  // proves nothing and must not be passed). When the layout on screen is neither built-in nor
  // among them, and that read found no row of its name that does not read, the first built-in
  // layout is shown in its place as a choice of layout: the active launchpad's sources are saved,
  // then it stores the new layout (one shown through a fallback layout keeps its own name); the
  // viewers are built for it and restored, a line is logged and the launchpad notice says so.
  // True when the layout was replaced.
  bool leave_vanished_layout(const std::vector<CustomLayout>& stored);
  std::optional<CustomLayout> resolve_layout_by_name(std::string_view name);
  void change_layout(const std::string& name);
  void change_layout_internal(const std::string& name, bool persist);
  // change_layout even when `name` is the layout shown: its boxes may have changed, so the
  // viewers are built again from them (a launchpad shown through it as a fallback keeps its own
  // layout name).
  void rebuild_layout(const std::string& name);
  // Counts the times the viewers were built anew for a layout (the two calls above); a front end
  // that keeps a viewer selection drops it when the count moves.
  std::uint64_t viewers_generation() const { return viewers_generation_; }
  // Stores the active launchpad with the layout shown and the current sources; a launchpad shown
  // through a fallback layout keeps its own layout name.
  void save_active_launchpad_sources();
  // A launchpad whose layout is missing, or stored in a row that has never read, keeps the layout
  // shown (the fallback) and gets a status line that says which; its stored layout name stays its
  // own until the user chooses a layout while it is active, and it is shown in its own layout as
  // soon as a read of the store holds it.
  void apply_launchpad(const MultiviewerLaunchpad& launchpad);
  // activate_launchpad (the previous launchpad's sources not saved) with the launchpad at that
  // position of the user's order; a position past the end does nothing. Error: the launchpads
  // cannot be read, or the choice cannot be stored (nothing changed).
  Status select_launchpad_by_index(std::size_t index);
  // Starts the layout designer (the program's own executable with "--designer") unless one runs.
  void open_designer();

  // ---- Per-launchpad output switches ----
  // Each change is written to its settings key before it takes effect: a write that fails is
  // logged and returned, and nothing changes.
  //
  // Disables an enabled launchpad (it stops being active and the DeckLink launchpad, and its
  // output entries go) or enables a disabled one.
  Status toggle_launchpad_disabled(const std::string& name);
  Status toggle_launchpad_ndi_output(const std::string& name);
  bool is_launchpad_ndi_enabled(const std::string& name) const;
  // Makes the launchpad the DeckLink launchpad, or clears the choice when it already is.
  Status set_decklink_output_launchpad(const std::string& name);
  // The stored choice, or the default: embedded audio, no external source.
  config::LaunchpadAudioSource launchpad_audio_source(const std::string& name) const;
  // Stores a choice that is not the default (the default removes the entry) and, when given,
  // docks or undocks the launchpad's meter strip: both keys in one transaction, so a refused
  // write changes neither, in the database or in memory.
  Status set_launchpad_audio_source(const std::string& name, const config::LaunchpadAudioSource& source,
                                    std::optional<bool> dock_meter_strip = std::nullopt);
  // Each writes its key as held in memory (failures logged and returned).
  Status save_disabled_launchpads();
  Status save_ndi_output_launchpads();
  Status save_decklink_output_launchpad();
  Status save_launchpad_audio_sources();
  // Renames the stored launchpad (new name trimmed, MultiviewerConfig::rename_launchpad) and
  // moves everything kept under its name to the new one: its output entry, the active and last
  // active names, its NDI output, disabled and DeckLink switches, its audio source, its docked
  // meter strip, its viewers' stereo-pair choices and its fallback layout. The store and every
  // settings key change in one transaction with the configuration record; on an error nothing
  // changed, in the store or in memory.
  Status rename_launchpad(const std::string& old_name, const std::string& new_name);

  // ---- Output entries and the launchpad output driver ----
  // Records the launchpad's layout and sources in its output entry (creating the entry, with a
  // disabled bridge).
  void update_launchpad_output_cache(const std::string& launchpad, const std::string& layout,
                                     const std::vector<std::optional<std::string>>& sources);
  // One pass of the output driver (each engine step, before the web commands): keeps one entry
  // per enabled launchpad, applies settings and switches, keeps the output sources and audio
  // taps of the composed launchpads, feeds the compositor (starting or stopping its thread),
  // offers the preview frame and evicts the widget caches. On the main thread it waits for no
  // output bridge: a bridge whose lock the compositor holds (starting or feeding encoders) is
  // skipped until a later pass.
  void update_launchpad_output_bridges(Clock::time_point now);
  // Releases the output sources and the embedded taps (the external taps stay) and empties the
  // preview buffers, so the next pass makes them again on the current receivers.
  void force_refresh_launchpad_output_sources();
  // Removes the launchpad's output entries: both audio taps released, the bridge disabled (its
  // audio mixer and encoders stopped; a bridge the compositor holds at a later pass).
  void remove_launchpad_output_entries(const std::string& name);
  // The targets the output driver gives the launchpad's bridge (NDI only while the launchpad's
  // NDI output is on, DeckLink only for the DeckLink launchpad) and whether the bridge runs.
  struct OutputEntryPlan {
    config::OutputTargets targets;
    bool enabled = false;
  };
  OutputEntryPlan output_entry_plan(const std::string& launchpad) const;
  // Applies the output name, rate and targets to every entry's bridge now, waiting for each
  // bridge's lock in turn, and switches each on or off by output_entry_plan (a disabled
  // launchpad's bridge off): a bridge switched off has its mixer and encoders stopped before
  // this returns. A poisoned bridge is left as it is.
  void apply_output_settings_now();

  // ---- Preferences ----
  // The one way a preference changes; the window's Preferences and theme entry and the web API
  // all call it. `next` is saved whole and becomes the configuration (a save that fails is
  // returned and logged, and nothing changes); then each change's effect runs once:
  //   - the monitoring device: the local output takes it and restarts;
  //   - a newly stored receive bandwidth other than the engine's: it becomes the engine's and
  //     reconnect_bound_viewers runs (none stored keeps the engine's); `reconnect_receivers` asks
  //     for the reconnection for the receive settings kept outside the configuration;
  //   - the 16-channel switch: the monitored viewer's monitor restarts at once with its pair count;
  //   - the output name, rate, targets, type or switch: apply_output_settings_now;
  //   - the theme: `dark_mode`, the window's copy, follows the configuration.
  // Moving or switching the web API belongs to the web state and stays with the callers.
  Status change_preferences(config::MultiviewerConfig next, bool reconnect_receivers = false);
  // Saves `next` whole and makes it the configuration; a save that fails is returned (and
  // logged) and the configuration stays as stored. For changes with no effect beyond the record.
  Status store_config(config::MultiviewerConfig next);

  // ---- Audio monitor and stereo pairs ----
  void start_audio_monitor(std::size_t viewer);
  void stop_audio_monitor();
  StereoPairMask viewer_stereo_pair_mask(std::size_t viewer) const;
  void sync_stereo_pairs();
  void ensure_stereo_pair_capacity();

  // ---- Output-only receivers ----
  // Releases every output source: its taps unregistered, its receiver detached when it is still
  // the one registered under its key, its viewer record cleaned up; the list becomes empty.
  void clear_output_sources();
  // Keeps one output source per source name the launchpads show, sharing a viewer's receiver
  // where one already shows that source; the others are released.
  void refresh_output_sources(const std::vector<MultiviewerLaunchpad>& launchpads);
  // The viewers' pickup on the output source's record: when a frame came (the offline rule) and
  // its frame rate (for the program captions' {fps}). With `keep_picture` the newest frame is also
  // held for the window's launchpad thumbnails (try-lock only); without, no picture is held: the
  // compositor reads the receiver's slot itself.
  void update_output_source_frame(OutputSource& output, bool keep_picture = true);

  // ---- Router ----
  // Points saved routes at their sources once those are discovered: each pending target whose
  // route still exists and still has no target is applied to the first source of that name, or
  // waits on; a target whose route was removed, renamed or pointed elsewhere is dropped.
  void restore_router_routes();
  // Stores the router's routes in order, each with its target, or with its pending target while
  // that waits for its source, and the stored routes not started (`unstarted_routes`) as they
  // were read, each in its place; one transaction, so a failure keeps the routes saved before (it
  // is logged and returned). After the router's shutdown it writes nothing (the router's empty list is not
  // the user's).
  Status save_router_routes();
  // The routes as save_router_routes stores them.
  std::vector<config::StoredRouterRow> router_rows() const;
  // Makes the route of a stored row; its target waits for its source like a restored one. The
  // refusal otherwise: why the row does not read as a route, the name's fault, or the router's.
  Result<std::size_t> start_stored_route(const config::StoredRouterRow& row);
  // Starts stored routes not started yet, in stored order, while fewer than kMaxRouterOutputs
  // run, so that the stored list keeps running its first routes; each one's target waits for its
  // source like a restored one. One refused stays stored in its place, not started, with one
  // log line naming that place; the next one is tried.
  void start_unstarted_routes();
  // Where running route `index` sits in router_rows: after the rows not started placed before it.
  std::size_t stored_place(std::size_t index) const;
  // The user's changes of the router. Each is stored before it takes effect: the routes as they
  // will be are saved, then the router is changed; a change the router refuses puts the stored
  // routes back. Errors carry a RouterChangeError: NotStored (the database's message; nothing
  // changed), Refused (the router's message, or a name with a NUL or another control character)
  // or LimitReached (an add beyond kMaxRouterOutputs). Renaming keeps the route's target while
  // its source is discovered. Indexes are those of the running routes; the stored routes not
  // started keep their places among them: a removal starts the first one not refused in the
  // room it makes, and an added route is stored last.
  Result<std::size_t> add_router_route(std::string_view name);
  Status remove_router_route(std::size_t index);
  Status rename_router_route(std::size_t index, std::string_view name);
  Status set_router_route(std::size_t index, const ndi::NdiSource& source);
  Status clear_router_route(std::size_t index);

  // ---- Ordered shutdown ----
  // Brings the engine to rest, in this order: the routes are saved; the designer child is killed
  // and reaped; every viewer's receiver is released; the audio monitor and the local audio output
  // stop (a device close is waited for a few seconds at most); every enabled program output
  // stops; the output sources are released; the router withdraws every output ("Router:
  // shutdown"). Running it again changes nothing but
  // writes that line again; the saved routes stay as the first run wrote them.
  void shutdown_all();

  // ---- Frame duties ----
  // Runs every duty of kFrameDuties once, in that order, with the front end's hooks at their
  // places. Both front ends call it once per frame.
  void run_frame_duties(const FrameDutyHooks& hooks = {});
  // Connects again each viewer whose receiver raised its reconnect request (the request is
  // taken), when its source is listed now; the active launchpad's sources are saved after each.
  void serve_reconnect_requests();
  // The audio monitor and the local output follow the monitored viewer: with none, or while the
  // launchpad overview is open, the monitor stops and the output is let go; otherwise the
  // monitor runs, the output follows the viewer's sample rate and is started, a failed start
  // tried again at most every 2 s with its line written once per new text.
  void run_audio_monitoring();
  // A forced refresh when the network monitor reports a change and the spacing allows it.
  void refresh_on_network_change();
  // Each frame: keep_viewers_on_saved_sources; then, while a slot is present and a restore run
  // is due (after the start, a layout change or a launchpad switch), the run ends once every
  // viewer with a saved source holds a receiver or 30 s have passed, with
  // restore_audio_output_viewer. True when the run ended now. A saved source that appears
  // later is connected in the first frame that lists it, however late.
  bool run_viewer_restore();
  // The window's choice after a finished restore: the viewer showing `audio_monitor_source`
  // becomes the monitored viewer and its monitor starts.
  void monitor_configured_source();
  // Connects the queued viewers where the rule of saved sources puts them (a viewer the rule
  // already connected this frame stays as it is); when any was queued and a viewer is monitored,
  // restarts its monitor. True when any was queued.
  bool run_pending_connects();
  // Serves `audio_monitor_restart`: clears it and restarts the monitored viewer's monitor.
  void apply_audio_monitor_restart();
  // restore_router_routes while the first restore is not done or targets are pending.
  void run_router_restore();
  // Clears `outputs_dirty` and re-resolves the receivers of the outputs.
  void handle_outputs_dirty();
  // Each viewer's pickup (MultiviewerViewer::pick_up_frame at the engine's clock): the newest
  // frame and frame information, with try-lock only, and the smoothed frame rate every 0.5 s.
  // Without `keep_pictures` (no window draws them) new frames are counted and no picture is held.
  void pick_up_viewer_frames(bool keep_pictures = true);
  // Releases the handles of stopped monitors whose threads have finished.
  void reap_finished_monitors();
  // Forgets a designer child that has ended, without waiting.
  void reap_designer_child();

  // ---- Engine state (main thread) ----
  std::optional<ndi::NdiFinder> finder;
  std::vector<ndi::NdiSource> sources;
  SourceSlots source_slots;
  std::optional<AudioMonitorHandle> audio_monitor;
  // The local output's failed start, for run_audio_monitoring's retry rule.
  audio::AudioStartRetry audio_start_retry;
  // Called with each frame duty as it begins (tests follow the frames with it); empty normally.
  std::function<void(FrameDuty)> frame_duty_trace;
  std::vector<AudioMonitorHandle> retired_monitors;
  std::vector<std::string> output_device_names;
  config::MultiviewerConfig config;
  // Viewers that let go of their receiver to be connected again next frame (a receiver made again
  // with other receive settings), where the rule of saved sources puts them then.
  std::vector<std::size_t> pending_connects;
  // Per launchpad (the empty name: none active), one mask per viewer.
  std::map<std::string, std::vector<StereoPairMask>> stereo_pair_masks;
  std::vector<MultiviewerLaunchpad> launchpad_manager_list;  // the launchpad manager's list
  std::optional<std::string> active_launchpad;
  std::set<std::string> ndi_output_launchpads;
  std::set<std::string> disabled_launchpads;
  std::optional<std::string> decklink_output_launchpad;
  std::optional<std::string> launchpad_status;
  // Set while the launchpad it names is shown through a fallback layout; it counts only while
  // that launchpad is the active one.
  std::optional<LayoutFallback> layout_fallback;
  std::optional<DesignerChild> designer_child;
  std::vector<LaunchpadOutputBridge> output_bridges;
  // Bridges of removed entries still to be disabled (their lock was busy when they went).
  std::vector<output::SharedOutputBridge> retiring_bridges;
  // The pace of each wanted source name whose output source could not be made (see
  // refresh_output_sources); a name no launchpad needs any more goes. Main thread only.
  std::map<std::string, RetryPace> output_source_retries;
  // The sending end of the preview channel (960 x 540 RGBA bytes); empty: no preview wanted.
  // Offers without waiting; false when the frame was dropped.
  std::function<bool(std::vector<std::uint8_t>)> preview_sender;
  // Whether a stream client watches the preview now (any thread may call it); empty: nobody.
  // Previews are made, on the compositor's thread, only while it answers true.
  std::function<bool()> preview_wanted;
  // At most one preview per this interval: the stream clients' rate.
  std::chrono::milliseconds preview_interval{100};
  // The window's widget pictures (rendered pictures with their last use), evicted by the output
  // driver; the window lets go of what it made from a picture no longer here.
  std::map<std::string, WidgetFrameEntry> widget_frames;
  std::unique_ptr<audio::AudioInputEngine> audio_input_engine;
  config::LaunchpadAudioSources launchpad_audio_sources;
  std::set<std::string> launchpad_dock_meter_strip;
  std::vector<PendingRoute> pending_routes;  // in stored order
  // The stored routes not running (beyond kMaxRouterOutputs, or refused), in stored order, each
  // with its place among the running ones: kept for every save until a removal makes room for
  // those not refused.
  std::vector<UnstartedRoute> unstarted_routes;
  // Source name -> the instant since which update_source_offline_since has seen that shown
  // source offline (source_offline.h says when it counts as offline).
  std::map<std::string, Clock::time_point> offline_since;
  // Per source name, the camera's axis inversion chosen in the window's PTZ panel (made from the
  // configuration's switches when the panel first shows the source); not stored.
  std::map<std::string, PtzInversion> ptz_inversion_by_source;
  // The web API state and the preview encoder's channel join with the web library.
  std::unique_ptr<ndi::NetworkMonitor> network_monitor;
  // What the last reads of the store that worked gave, and the messages of failed reads already
  // logged.
  std::vector<CustomLayout> last_custom_layouts;
  // The custom layout names whose stored rows did not read at the last read that worked.
  std::set<std::string> unreadable_layouts;
  std::vector<MultiviewerLaunchpad> last_stored_launchpads;
  // The launchpad names whose stored rows did not read at the last read that worked (each stands
  // in stored_launchpads as last read, when it was read before).
  std::set<std::string> unreadable_launchpads;
  std::set<std::string> logged_read_failures;

  std::optional<std::size_t> monitored_viewer;
  std::optional<std::size_t> audio_output_viewer;
  std::optional<std::size_t> projected_viewer;
  std::optional<std::optional<std::size_t>> monitor_before_projection;
  Clock::time_point last_auto_refresh{};
  Clock::time_point finder_created_at{};
  Clock::time_point next_forced_refresh{};
  std::optional<Clock::time_point> restore_started;
  std::optional<Clock::time_point> launchpad_status_until;
  StereoPairMask monitor_pair_mask = kAllStereoPairs;
  float meter_orange_db = -18.0f;
  float meter_red_db = -6.0f;
  std::uint32_t texture_upload_fps = 60;
  std::uint32_t source_refresh_count = 0;
  ndi::NdiBandwidth bandwidth = ndi::NdiBandwidth::Lowest;
  bool audio_monitor_restart = false;
  bool sources_restored = false;
  bool routes_restored = false;
  bool outputs_dirty = false;
  // The window's colour scheme (true: dark); a copy of the configuration's `dark_mode` that
  // change_preferences keeps.
  bool dark_mode = true;
  bool discovery_server_configured = false;
  // The window shows the launchpad overview, which composes every enabled launchpad for its
  // cards; never set without a window.
  bool launchpad_overview_open = false;
  bool restore_pending = false;
  bool outputs_enabled = false;
  bool forced_fullscreen = false;
  bool shutdown_requested = false;
  bool router_shut_down = false;  // set by shutdown_all once the router is empty for good
  std::uint8_t color_format = kDefaultColorFormat;
  std::uint8_t latency_mode = kDefaultLatencyMode;
  TransportPreference transport_preference = TransportPreference::None;

  // Declared last among the owners of receivers' users, so the viewers go first.
  config::Database database;
  ndi::MediaEngine media_engine;
  audio::AudioChain audio_chain;
  std::vector<MultiviewerViewer> viewers;
  // The receivers kept for program outputs. Filled by refresh_output_sources; emptied by
  // clear_output_sources.
  std::vector<OutputSource> output_sources;
  ndi::NdiRouter router;
  // The running "output-compositor" thread while launchpads are composed. Declared last, so it
  // is stopped and joined before any other field goes.
  std::optional<output::CompositorThread> compositor;

 private:
  MultiviewerApp(const EngineEnvironment& env, config::Database db, std::optional<ndi::NdiFinder> finder,
                 config::MultiviewerConfig config);
  void build(bool low_bandwidth, bool forced_mode, const EngineEnvironment& env);

  // The viewer's receiver: its taps unregistered and its key detached (forced or not).
  void release_viewer_receiver(MultiviewerViewer& viewer, bool force);
  // The viewer lets go of its receiver (detached) and shows nothing of it: no picture, facts or
  // meters (a new picture generation); it stays bound to `slot`. Its monitoring and audio output
  // choices are the caller's.
  void drop_viewer_connection(MultiviewerViewer& viewer, std::optional<std::size_t> slot);
  // Viewer `v` shows nothing any more: receiver, picture and slot let go, and it is neither
  // monitored nor the audio output. Nothing is stored.
  void empty_viewer(std::size_t v);
  // Makes the receiver under `key` again when it was made with other receive settings than
  // `wanted`: it is stopped whatever its users, each viewer using it lets go and is queued to
  // connect again, and outputs_dirty is set. Nothing when there is no receiver under the key.
  void renew_receiver_for_settings(const std::string& key, std::uint32_t wanted);
  // Shared handles on the receiver's slots, flags and counters; the tally guess.
  void take_receiver_handles(MultiviewerViewer& viewer, const ndi::NdiSource& source);
  void register_missing_taps(MultiviewerViewer& viewer, const std::string& key);
  void silence_audio_output();
  std::size_t box_count_of(const std::string& layout_name);
  std::string stereo_key() const { return active_launchpad.value_or(std::string()); }
  // Writes `next` and the active launchpad's row (with `launchpad_layout` and next's sources) in
  // one transaction; the database's error is logged and returned.
  Status store_choice(const config::MultiviewerConfig& next, const std::string& launchpad_layout);
  // Stores `after` as the routes (when they differ from the running ones), then runs `change` on
  // the router; see add_router_route.
  Status change_router(std::vector<config::StoredRouterRow> after, const std::function<Status()>& change);
  // Writes the message of a failed read of the store, the first time it is met.
  void log_read_failure(const std::string& message);
  // The custom layouts of a read that worked, each row that does not read in it replaced by its
  // copy in the last list (none: left out); keeps them as the last list and its unreadable names,
  // and logs each name that has stopped reading.
  std::vector<CustomLayout> take_stored_layouts(config::StoredLayouts stored);
  // The output driver's read of the custom layouts, while a custom layout is on screen or the
  // active launchpad is shown through a fallback in place of a custom one (none otherwise; a
  // failed read gives the last list): the layout on screen leaves when it is no longer stored
  // (leave_vanished_layout), the launchpad shown through a fallback takes its own layout once the
  // read holds it, and the layout on screen that reads again after it did not has its viewers
  // built again when their number is not its box count.
  std::optional<std::vector<CustomLayout>> follow_stored_layouts();
  // Stores `layout` as the active launchpad's layout; errors, and no row, are dropped.
  void store_active_launchpad_layout(const std::string& layout);
  // The active launchpad's own layout name while it is shown through a fallback layout.
  std::optional<std::string> active_fallback_stored_layout() const;
  // The finder's current sources without waiting, the program's own outputs removed.
  std::vector<ndi::NdiSource> read_finder_sources();
  void keep_or_replace_sources(std::vector<ndi::NdiSource> fresh, Clock::time_point now);
  // The list of a waiting pass, the program's own outputs removed, becomes the source list.
  void apply_source_pass(std::vector<ndi::NdiSource> found);
  // Starts making a new finder on the "ndi-finder" thread.
  void start_finder_recreation();
  // The new finder takes the old one's place (the forced refresh's bookkeeping follows).
  void install_new_finder(std::optional<ndi::NdiFinder> fresh);
  void release_all_viewers();
  // change_layout_internal's work after its same-layout check.
  void rebuild_viewers_for_layout(const std::string& name, bool persist);
  // The shutdown's program-output step: every enabled output bridge is disabled, its audio mixer
  // stopped and its encoders stopped; a bridge that is not enabled is left alone.
  void stop_enabled_output_bridges();
  // A new output entry with a disabled bridge named `output_name` at the configured rate and
  // targets.
  LaunchpadOutputBridge make_output_entry(const std::string& launchpad, const std::string& layout,
                                          const std::vector<std::optional<std::string>>& sources,
                                          const std::string& output_name);
  // Unregisters the entry's audio taps (the entry keeps none).
  void release_entry_taps(LaunchpadOutputBridge& entry);
  // Disables bridges of removed entries whose lock is free (try-lock only).
  void stop_retiring_bridges();
  // The output driver's pass, in three steps. Plan: one entry per enabled stored launchpad, each
  // following its launchpad's layout and sources; the entries of deleted launchpads retire.
  void plan_output_entries(const std::vector<MultiviewerLaunchpad>& launchpads);
  // Apply: each free bridge takes the output settings and its switch; whether any bridge is
  // enabled (a busy one as last seen).
  bool apply_output_switches();
  // Feed: the output sources, the audio taps and preview of each composed entry, and the
  // compositor's input (its thread started or stopped); a pass with nothing to compose ends early.
  // `custom`: the custom layouts when the pass has read them already (none: read them here).
  void feed_output_entries(const std::vector<MultiviewerLaunchpad>& launchpads,
                           std::optional<std::vector<CustomLayout>> custom, bool any_enabled, Clock::time_point now);
  // The layout an entry's program is composed through in this pass, among `layouts`; none: the
  // entry is not composed. Composed are the entries whose program is sent or is the active
  // launchpad's, and every entry while the launchpad overview is open. Each takes its own layout.
  // While that is not stored (deleted, or never there), a program that is sent or is the active
  // launchpad's still is: the active launchpad's through the layout on screen (the one the window
  // shows it through), the others through the first built-in layout; the overview alone composes
  // none of them (its card says the layout is missing).
  const CustomLayout* program_layout(const LaunchpadOutputBridge& entry,
                                     const std::vector<CustomLayout>& layouts) const;
  // The end of a pass with nothing to compose: the compositor stops and the bridges it held retire.
  void end_output_pass(bool any_enabled, Clock::time_point now);
  // The launchpad's program output is switched on (NDI or DeckLink).
  bool is_output_launchpad(const std::string& name) const;
  // The first discovered source of that name.
  const ndi::NdiSource* first_source_named(const std::string& name) const;
  // The embedded audio's receiver key by default: the configured audio source's, else the
  // audio output viewer's.
  std::optional<std::string> default_output_audio_key() const;
  // The mixer's view of an entry's audio taps.
  struct EntryTapConfigs {
    std::optional<output::SharedAudioTapConfig> embedded;
    std::optional<output::SharedAudioTapConfig> external;
  };
  // Registers, moves or removes the entry's embedded and external taps as its launchpad's audio
  // choice asks; the taps the mixer should read (an output-enabled entry's only).
  EntryTapConfigs update_entry_taps(LaunchpadOutputBridge& entry, const std::optional<std::string>& default_key,
                                    StereoPairMask pair_mask);
  // The compositor's view of a composed entry (a projected viewer shown alone where it applies).
  output::CompositorBridgeSlot compositor_bridge_slot(const LaunchpadOutputBridge& entry,
                                                      const CustomLayout& layout) const;
  // Hands the composed entries and the output sources to the compositor, starting its thread;
  // none stops it.
  void feed_compositor(std::vector<output::CompositorBridgeSlot> bridge_slots);
  void evict_widget_caches(Clock::time_point now);
  void release_output_source(OutputSource& output);
  // MediaEngine::attach, whose own failure lines (the receiver could not be made, ...) are written
  // only when `say_failure`: an owner that tries again at a pace says its run of failures once.
  std::optional<std::shared_ptr<ndi::SharedMediaSource>> attach_receiver(const std::string& key,
                                                                         const ndi::NdiSource& source,
                                                                         std::uint32_t flags, bool say_failure);

  // Stops a debug build when an engine operation runs on another thread than the main one.
  void check_main_thread() const {
    OVREX_CHECK_OWNING_THREAD(main_thread_, "engine operations run on the main thread");
  }

  const Clock* clock_;
  EngineRunMode run_mode_;
  std::shared_ptr<audio::AudioBackend> audio_backend_;
  std::function<std::optional<ndi::NdiFinder>()> make_finder_;  // set at construction
  // The finder work running on the "ndi-finder" thread, as the receiving end of its result; at
  // most one at a time. Main thread.
  std::optional<ChannelReceiver<FinderWork>> finder_work_;
  // A forced refresh asked for while finder work ran: started when that work is taken in. Main
  // thread.
  bool finder_recreation_queued_ = false;
  // See viewers_generation. Main thread.
  std::uint64_t viewers_generation_ = 0;
  // The "ndi-finder" thread. Declared last, so it is joined first when the engine goes (for at
  // most one priming); a finder it has handed over goes with the receiving end above.
  OwnedThreads finder_threads_;
  OwningThread main_thread_;  // the thread that built the engine
};

// The command with the camera axes turned the way the three inversion switches ask: pan and tilt
// (position and speed) negated, a zoom position mirrored as 1 - z, zoom and focus speeds negated
// with the zoom switch; every other command, presets included, unchanged.
ndi::PtzCommand apply_ptz_inversion(const ndi::PtzCommand& command, bool invert_pan, bool invert_tilt,
                                    bool invert_zoom);

}  // namespace ovrex::core
