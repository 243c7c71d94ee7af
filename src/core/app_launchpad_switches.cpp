// The per-launchpad output switches: which launchpads are disabled, sent as NDI, sent to the
// DeckLink card, with which audio and with a docked meter strip. Each change is written under its
// own settings key before it takes effect; a failed write is logged and returned, and the change
// is not made.

#include "common/json_writer.h"
#include "common/log.h"
#include "common/utf8.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

namespace {

// Keeps the per-launchpad output switches in memory, each mirrored under its own settings key:
// name sets as JSON arrays and audio sources through config::write_json. Every change works on a
// copy, writes that copy, and takes it over into the member only when the write succeeded, so
// memory never holds what storage lacks. Changes touching several keys (a rename, disabling the
// DeckLink launchpad, audio with its dock strip) write them inside one write_transaction. The
// save_* methods write the current members unchanged.
std::string name_set_json(const std::set<std::string>& names) {
  json::Writer w;
  w.begin_array();
  for (const std::string& name : names) w.string(name);
  w.end_array();
  return w.text();
}

// Logs a failed write before returning it, so callers can simply return the status.
Status save_name_set(config::Database& db, std::string_view key, const std::set<std::string>& names) {
  Status saved = db.set_setting(key, name_set_json(names));
  log_if_failed(saved);
  return saved;
}

std::string audio_sources_json(const config::LaunchpadAudioSources& sources) {
  json::Writer w;
  config::write_json(w, sources);
  return w.text();
}

// Replaces `from` by `to` in a set of names; true when `from` was there.
bool rename_in(std::set<std::string>& names, const std::string& from, const std::string& to) {
  // When `from` is absent nothing is inserted; renaming onto a name already in the set leaves a
  // single entry.
  if (names.erase(from) == 0) return false;
  names.insert(to);
  return true;
}

}  // namespace

Status MultiviewerApp::save_disabled_launchpads() {
  return save_name_set(database, "disabled_launchpads", disabled_launchpads);
}

Status MultiviewerApp::save_ndi_output_launchpads() {
  return save_name_set(database, "ndi_output_launchpads", ndi_output_launchpads);
}

Status MultiviewerApp::save_decklink_output_launchpad() {
  // No DeckLink launchpad is stored as an empty string.
  Status saved = database.set_setting("decklink_output_launchpad", decklink_output_launchpad.value_or(std::string()));
  log_if_failed(saved);
  return saved;
}

Status MultiviewerApp::save_launchpad_audio_sources() {
  Status saved = database.set_setting("launchpad_audio_sources", audio_sources_json(launchpad_audio_sources));
  log_if_failed(saved);
  return saved;
}

Status MultiviewerApp::rename_launchpad(const std::string& old_name, const std::string& new_name) {
  check_main_thread();
  // Settings and memory use the new name with surrounding Unicode whitespace trimmed.
  const std::string renamed(trim_unicode_whitespace(new_name));
  // The settings as they are after the rename, written together with the stored rename and
  // taken over in memory only once everything is stored.
  std::set<std::string> ndi = ndi_output_launchpads;
  std::set<std::string> disabled = disabled_launchpads;
  std::set<std::string> dock = launchpad_dock_meter_strip;
  config::LaunchpadAudioSources audio = launchpad_audio_sources;
  std::optional<std::string> decklink = decklink_output_launchpad;
  config::MultiviewerConfig next_config = config;
  // Each flag records whether that setting names the launchpad; only flagged keys are rewritten in
  // the transaction.
  const bool ndi_moved = rename_in(ndi, old_name, renamed);
  const bool disabled_moved = rename_in(disabled, old_name, renamed);
  const bool dock_moved = rename_in(dock, old_name, renamed);
  const bool decklink_moved = decklink == old_name;
  if (decklink_moved) decklink = renamed;
  bool audio_moved = false;
  // The audio entry moves to the new key, e.g. {"A": src} becomes {"B": src} when A is renamed to
  // B.
  if (auto it = audio.find(old_name); it != audio.end()) {
    config::LaunchpadAudioSource moved = it->second;
    audio.erase(it);
    audio[renamed] = std::move(moved);
    audio_moved = true;
  }
  if (next_config.last_active_launchpad == old_name) next_config.last_active_launchpad = renamed;
  // The first failing step returns its status, which becomes the result; nothing in memory has
  // changed at that point.
  Status stored = database.write_transaction([&]() -> Status {
    if (Status s = config::MultiviewerConfig::rename_launchpad(database, old_name, new_name); !s) return s;
    if (ndi_moved) {
      if (Status s = database.set_setting("ndi_output_launchpads", name_set_json(ndi)); !s) return s;
    }
    if (disabled_moved) {
      if (Status s = database.set_setting("disabled_launchpads", name_set_json(disabled)); !s) return s;
    }
    if (decklink_moved) {
      if (Status s = database.set_setting("decklink_output_launchpad", *decklink); !s) return s;
    }
    if (audio_moved) {
      if (Status s = database.set_setting("launchpad_audio_sources", audio_sources_json(audio)); !s) return s;
    }
    if (dock_moved) {
      if (Status s = database.set_setting("launchpad_dock_meter_strip", name_set_json(dock)); !s) return s;
    }
    return database.save_config(next_config);
  });
  if (!stored) return stored;
  // Only the first output entry carrying the old name is renamed.
  for (LaunchpadOutputBridge& entry : output_bridges) {
    if (entry.launchpad_name == old_name) {
      entry.launchpad_name = renamed;
      break;
    }
  }
  if (active_launchpad == old_name) active_launchpad = renamed;
  if (layout_fallback && layout_fallback->launchpad == old_name) layout_fallback->launchpad = renamed;
  // Stereo masks are not written in the transaction; they move to the new key in memory only.
  if (auto it = stereo_pair_masks.find(old_name); it != stereo_pair_masks.end()) {
    std::vector<StereoPairMask> masks = std::move(it->second);
    stereo_pair_masks.erase(it);
    stereo_pair_masks[renamed] = std::move(masks);
  }
  config.last_active_launchpad = next_config.last_active_launchpad;
  ndi_output_launchpads = std::move(ndi);
  disabled_launchpads = std::move(disabled);
  launchpad_dock_meter_strip = std::move(dock);
  launchpad_audio_sources = std::move(audio);
  decklink_output_launchpad = std::move(decklink);
  return {};
}

// Enabling is a single write of the smaller set; disabling also clears a matching DeckLink choice
// and shuts down the launchpad's output.
Status MultiviewerApp::toggle_launchpad_disabled(const std::string& name) {
  check_main_thread();
  std::set<std::string> next = disabled_launchpads;
  if (next.erase(name) != 0) {
    if (Status saved = save_name_set(database, "disabled_launchpads", next); !saved) return saved;
    disabled_launchpads = std::move(next);
    return {};
  }
  next.insert(name);
  const bool was_decklink = decklink_output_launchpad == name;
  // Both keys together or neither: a disabled launchpad never stays stored as the DeckLink one.
  Status stored = database.write_transaction([&]() -> Status {
    if (was_decklink) {
      if (Status s = database.set_setting("decklink_output_launchpad", ""); !s.ok()) return s;
    }
    return database.set_setting("disabled_launchpads", name_set_json(next));
  });
  if (!stored) {
    // This failure does not pass through save_name_set, so it is logged here.
    log_line(stored.error());
    return stored;
  }
  disabled_launchpads = std::move(next);
  if (active_launchpad == name) {
    active_launchpad.reset();
    // The window shows the overview in its place; without a window there is none.
    if (run_mode_ == EngineRunMode::Window) launchpad_overview_open = true;
  }
  if (was_decklink) decklink_output_launchpad.reset();
  // A disabled launchpad has no output entry: its taps are released and its bridge disabled
  // (mixer and encoders stopped) before the entry goes, so its output leaves the network now.
  for (LaunchpadOutputBridge& entry : output_bridges) {
    if (entry.launchpad_name != name) continue;
    release_entry_taps(entry);
    auto guard = entry.bridge->lock();
    // A poisoned lock or an already disabled bridge is skipped, but the entry is still erased
    // below.
    if (guard.poisoned() || !guard->enabled) continue;
    guard->enabled = false;
    guard->stop_audio_mixer();
    for (auto& encoder : guard->encoders) encoder->stop();
  }
  // Removes every entry with this name, not just the first.
  std::erase_if(output_bridges, [&](const LaunchpadOutputBridge& entry) { return entry.launchpad_name == name; });
  return {};
}

Status MultiviewerApp::toggle_launchpad_ndi_output(const std::string& name) {
  check_main_thread();
  std::set<std::string> next = ndi_output_launchpads;
  // Toggles: erase succeeds when the name is present; otherwise it is added.
  if (next.erase(name) == 0) next.insert(name);
  if (Status saved = save_name_set(database, "ndi_output_launchpads", next); !saved) return saved;
  ndi_output_launchpads = std::move(next);
  return {};
}

bool MultiviewerApp::is_launchpad_ndi_enabled(const std::string& name) const {
  return ndi_output_launchpads.count(name) != 0;
}

Status MultiviewerApp::set_decklink_output_launchpad(const std::string& name) {
  check_main_thread();
  std::optional<std::string> next;
  // Choosing the current DeckLink launchpad again clears it; any other name replaces it. With "A"
  // current, "A" stores "" and "B" stores "B".
  if (decklink_output_launchpad != name) next = name;
  Status saved = database.set_setting("decklink_output_launchpad", next.value_or(std::string()));
  if (!saved) {
    log_line(saved.error());
    return saved;
  }
  decklink_output_launchpad = std::move(next);
  return {};
}

config::LaunchpadAudioSource MultiviewerApp::launchpad_audio_source(const std::string& name) const {
  if (auto it = launchpad_audio_sources.find(name); it != launchpad_audio_sources.end()) return it->second;
  // A launchpad without an entry uses embedded audio and no external source.
  return config::LaunchpadAudioSource{true, std::nullopt};
}

Status MultiviewerApp::set_launchpad_audio_source(const std::string& name, const config::LaunchpadAudioSource& source,
                                                  std::optional<bool> dock_meter_strip) {
  check_main_thread();
  config::LaunchpadAudioSources next = launchpad_audio_sources;
  // The default is stored by leaving the name out, matching what launchpad_audio_source returns
  // for a missing name; the map holds only launchpads that differ from it.
  const bool is_default = source.embedded && !source.external;
  if (is_default) {
    next.erase(name);
  } else {
    next[name] = source;
  }
  std::set<std::string> dock = launchpad_dock_meter_strip;
  // true adds the name, false removes it, and nullopt leaves the dock set and its key untouched.
  if (dock_meter_strip.value_or(false)) {
    dock.insert(name);
  } else if (dock_meter_strip) {
    dock.erase(name);
  }
  Status saved = database.write_transaction([&]() -> Status {
    if (Status s = database.set_setting("launchpad_audio_sources", audio_sources_json(next)); !s) return s;
    // The dock key is written only when the caller gave a value for it.
    if (dock_meter_strip) return database.set_setting("launchpad_dock_meter_strip", name_set_json(dock));
    return {};
  });
  if (!saved) {
    log_line(saved.error());
    return saved;
  }
  launchpad_audio_sources = std::move(next);
  launchpad_dock_meter_strip = std::move(dock);
  return {};
}

}  // namespace ovrex::core
