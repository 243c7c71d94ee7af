/*
 * Runs the discovery-server window: it loads the server list and receive-group filter from the
 * configuration file, shows each server's contact status, scans the local network for servers and
 * writes the file back on save. `render` is the hub, called every frame. It copies probe results
 * from the shared status table under its mutex, reloads on the first frame of each opening, polls
 * the scan, draws the body and footer, and acts on save and close last. Probe and scan workers
 * touch only `contact_statuses` and `scan_progress`, and the dialog reads both under their
 * mutexes.
 */
#include "framework/discovery_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "common/utf8.h"
#include "framework/dialog_window.h"
#include "framework/shell.h"
#include "framework/widgets.h"
#include "ndi/ndi_config.h"
#include "ndi/server_probe.h"

namespace ovrex::framework {
namespace {

// Splits a comma-separated list, trimming each piece and dropping empty ones. For example, "a, ,b"
// gives {"a", "b"}, and an absent value gives an empty list.
std::vector<std::string> split_servers(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view piece = trim_unicode_whitespace(rest.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    // The last piece has no comma after it; substr(0, npos) has already taken the rest, so stop.
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return out;
}

// One entry per configured discovery address, in file order. Statuses are filled in later from the
// probe results.
std::vector<DiscoveryServerEntry> entries_of(const ndi::NdiConfig& config) {
  std::vector<DiscoveryServerEntry> out;
  for (auto& address : split_servers(config.ndi.networks.discovery)) out.push_back({std::move(address), {}});
  return out;
}

// Reserves a 16x16 item so the hover test and layout cover the dot, then paints a radius-5 circle
// at its centre. Offline and any unlisted status fall to the red default.
void dot(ndi::ServerContactStatus status) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(16, 16));
  ImU32 color = IM_COL32(255, 50, 50, 255);
  const char* tip = "Offline";
  switch (status) {
    case ndi::ServerContactStatus::Unknown: color = IM_COL32(160, 160, 160, 255); tip = "Unknown"; break;
    case ndi::ServerContactStatus::Checking: {
      // f swings between 0 and 1 with a period of about 1.57 s. Red runs 200..255 and green
      // 100..165, so at f = 0.5 the colour is (227, 132, 0).
      const float f = (std::sin(4.0f * static_cast<float>(ImGui::GetTime())) + 1.0f) / 2.0f;
      color = IM_COL32(std::min(255, static_cast<int>(200 + 55 * f)), std::min(255, static_cast<int>(100 + 65 * f)), 0,
                       255);
      tip = "Checking...";
      break;
    }
    case ndi::ServerContactStatus::Online: color = IM_COL32(0, 200, 0, 255); tip = "Online"; break;
    default: break;
  }
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 8, at.y + 8), 5, color);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
}

// The toolkit hides the text after "##", so every remove button shows the same glyph while `id`
// keeps it distinct.
bool small_button(const std::string& id) {
  const std::string caption = display_text("✖") + "##" + id;
  return ImGui::SmallButton(caption.c_str());
}

// Edits through a 512-byte buffer, so a value longer than 511 bytes is cut when shown. The value
// is written back only when the user changed it, and only then is true returned.
bool text_input(const char* id, std::string& value) {
  char buffer[512];
  const std::size_t n = std::min(value.size(), sizeof buffer - 1);
  std::copy_n(value.data(), n, buffer);
  buffer[n] = '\0';
  if (!ImGui::InputText(id, buffer, sizeof buffer)) return false;
  value = buffer;
  return true;
}

}  // namespace

// `enabled` is true when the file yields a discovery string. A missing receive group gives All,
// exactly "Public" gives Public, and any other text gives UserDefined with that text kept for
// editing.
DiscoveryServerDialog::DiscoveryServerDialog() {
  const ndi::NdiConfig config = ndi::NdiConfig::load();
  entries = entries_of(config);
  enabled = config.get_discovery_string().has_value();
  const auto& recv = config.ndi.groups.recv;
  if (!recv) {
    group_filter = GroupFilter::All;
  } else if (*recv == "Public") {
    group_filter = GroupFilter::Public;
  } else {
    group_filter = GroupFilter::UserDefined;
    custom_groups = *recv;
  }
}

// Rereads the file on each opening and clears the status table, so results from an earlier opening
// cannot overwrite the fresh entries. It then probes every entry again.
void DiscoveryServerDialog::load_servers() {
  const ndi::NdiConfig config = ndi::NdiConfig::load();
  entries = entries_of(config);
  enabled = config.get_discovery_string().has_value();
  {
    std::lock_guard lock(contact_statuses->mutex);
    contact_statuses->statuses.clear();
  }
  probe_all();
}

// Spawns one probe per entry into `workers`. Results land in `contact_statuses` keyed by address
// and reach the entries on a later `render`.
void DiscoveryServerDialog::probe_all() {
  for (const auto& e : entries) ndi::spawn_server_probe(workers, contact_statuses, e.address, nullptr, probe);
}

// Empty input does nothing. On a normalisation error or a duplicate, the typed text stays for
// correction and the reason goes to the status line. Duplicates are compared after normalisation.
void DiscoveryServerDialog::add_typed_server() {
  if (new_address.empty()) return;
  auto normalized = ndi::normalize_server_address(new_address);
  if (!normalized) {
    status_message = normalized.error();
    return;
  }
  const std::string address = normalized.value();
  if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.address == address; })) {
    status_message = "Server already in list";
    return;
  }
  // Shown as Checking at once, before the probe's first result reaches the table.
  entries.push_back({address, ndi::ServerContactStatus::Checking});
  ndi::spawn_server_probe(workers, contact_statuses, address, nullptr, probe);
  new_address.clear();
  status_message.clear();
}

// Starts from a fresh load of the file so settings this dialog does not edit are kept. When
// disabled, only the discovery networks are cleared and the receive group is left as stored. When
// enabled, an empty list is refused and nothing is written.
bool DiscoveryServerDialog::save_and_apply() {
  ndi::NdiConfig config = ndi::NdiConfig::load();
  if (!enabled) {
    config.clear_discovery_networks();
  } else {
    if (entries.empty()) {
      status_message = "✗ Add at least one discovery server or disable the toggle";
      return false;
    }
    std::vector<std::string> servers;
    for (const auto& e : entries) servers.push_back(e.address);
    config.set_discovery_servers(servers);
    auto& recv = config.ndi.groups.recv;
    switch (group_filter) {
      case GroupFilter::All: recv.reset(); break;
      case GroupFilter::Public: recv = "Public"; break;
      case GroupFilter::UserDefined: {
        const std::string_view trimmed = trim_unicode_whitespace(custom_groups);
        // Whitespace-only custom groups are stored like All, as no receive group.
        if (trimmed.empty()) {
          recv.reset();
        } else {
          recv = std::string(trimmed);
        }
        break;
      }
    }
  }
  const Status saved = config.save();
  // On failure the window stays open, because false is returned and `close` is not set.
  if (!saved) {
    status_message = "✗ Failed to save: " + saved.error();
    return false;
  }
  status_message = "☑ Configuration saved. Refreshing sources...";
  return true;
}

// `scan_progress` is replaced by the new scan's record, so `poll_scan` and the drawing code never
// read an earlier scan's record.
void DiscoveryServerDialog::start_scan() {
  scanning = true;
  scan_results.clear();
  status_message.clear();
  scan_progress = ndi::start_network_scan(workers, nullptr, scan_options);
}

// Copies the found servers only once the worker marks the scan done; until then the body draws the
// live list straight from the record.
void DiscoveryServerDialog::poll_scan() {
  if (!scanning) return;
  std::lock_guard lock(scan_progress->mutex);
  const auto& p = scan_progress->progress;
  // Complete once the worker has finished every subnet it scans (the counters restart per
  // subnet, so they alone cannot tell).
  if (p.done) {
    scanning = false;
    scan_results = p.found;
    status_message = "Scan complete. Found " + std::to_string(scan_results.size()) + " server(s).";
  }
}

// Gives "50% (127/254)" for 127 of 254 probed. With total 0 the percentage is 0 and the text reads
// "0% (n/0)".
std::string scan_progress_text(const ndi::ScanProgress& p) {
  const float percent = p.total > 0 ? static_cast<float>(p.probed) / static_cast<float>(p.total) * 100.0f : 0.0f;
  char text[64];
  std::snprintf(text, sizeof text, "%.0f%% (%llu/%llu)", static_cast<double>(percent),
                static_cast<unsigned long long>(p.probed), static_cast<unsigned long long>(p.total));
  return text;
}

void scan_progress_row(const ndi::ScanProgress& p) {
  // Dividing by at least 1 avoids a zero divisor, and the fill is clamped to 1. For example,
  // 127/254 gives 0.5.
  const float fill = std::min(1.0f, static_cast<float>(p.probed) / static_cast<float>(std::max<std::uint64_t>(p.total, 1)));
  widgets::spinner();
  ImGui::SameLine();
  ImGui::ProgressBar(fill, ImVec2(-1, 0), scan_progress_text(p).c_str());
}

// Returns true only in the frame in which `save_and_apply` succeeded.
bool DiscoveryServerDialog::render(ShellContext& shell) {
  if (!open) return false;
  // `initialized` follows `open` at the end of each call, so a closed and reopened dialog reloads
  // from the file.
  const bool first = !initialized;
  {
    std::lock_guard lock(contact_statuses->mutex);
    // Only entries with a record in the table are updated; the others keep their current status.
    for (auto& e : entries) {
      if (auto it = contact_statuses->statuses.find(e.address); it != contact_statuses->statuses.end()) {
        e.status = it->second;
      }
    }
  }
  if (first) load_servers();
  poll_scan();
  const bool checking = std::any_of(entries.begin(), entries.end(),
                                    [](const auto& e) { return e.status == ndi::ServerContactStatus::Checking; });
  // Workers do not wake the window: poll while anything is in flight.
  if (scanning || checking) shell.request_repaint_after(std::chrono::milliseconds(50));

  bool close = false, save = false, focus_groups = false;
  // Cleared by the title bar's close control through the dialog.
  bool window_open = true;
  // Closed by the toolkit when this function returns.
  DialogWindow dialog(display_text("NDI® Discovery Server Configuration"), &window_open, {.width = 600.0f});
  if (dialog.shown()) {
    InputLog& input = shell.input();
    if (input.key_pressed(Key::Escape)) close = true;
    // Enter saves only while the address field is empty; with text in it, Enter adds the server
    // instead (see `add`).
    if (input.key_pressed(Key::Enter) && new_address.empty()) save = true;
    for (const auto& ev : input.events()) {
      // Command+S is read from the event list because the modifier must be checked with the key.
      if (ev.kind == InputEvent::Kind::KeyPress && ev.key == Key::S && ev.modifiers.command()) save = true;
    }
    // Up cycles All → UserDefined → Public → All, and Down runs the other way. Landing on
    // UserDefined moves keyboard focus into the groups field once it is drawn below.
    if (input.key_pressed(Key::ArrowUp)) {
      group_filter = group_filter == GroupFilter::All      ? GroupFilter::UserDefined
                     : group_filter == GroupFilter::Public ? GroupFilter::All
                                                           : GroupFilter::Public;
      focus_groups = group_filter == GroupFilter::UserDefined;
    } else if (input.key_pressed(Key::ArrowDown)) {
      group_filter = group_filter == GroupFilter::All      ? GroupFilter::Public
                     : group_filter == GroupFilter::Public ? GroupFilter::UserDefined
                                                           : GroupFilter::All;
      focus_groups = group_filter == GroupFilter::UserDefined;
    }

    widgets::strong_label("Discovery Server Configuration");
    // Puts the close button 24 points in from the right edge of the content region.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 24);
    if (small_button("close")) close = true;
    ImGui::Separator();
    ImGui::Checkbox("Use Discovery Server", &enabled);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::Separator();
    widgets::label("Discovery servers allow NDI® source discovery across subnets.");
    widgets::label("Add one server at a time. The status icon shows whether Ovrex can contact it.");
    ImGui::Dummy(ImVec2(0, 8));

    // When the toggle is off, everything down to the matching EndDisabled is greyed out, scan
    // included; the checkbox above stays usable.
    ImGui::BeginDisabled(!enabled);
    widgets::label("Server:");
    ImGui::SameLine();
    if (first) ImGui::SetKeyboardFocusHere();
    text_input("##server", new_address);
    ImGui::SameLine();
    const bool add = ImGui::Button("Add") || (input.key_pressed(Key::Enter) && !new_address.empty());
    if (add) add_typed_server();
    widgets::label("Example: 192.168.1.50 (port defaults to 5959)");
    ImGui::Dummy(ImVec2(0, 8));
    if (!entries.empty()) {
      ImGui::Separator();
      widgets::label("Configured discovery servers:");
      std::optional<std::size_t> remove;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // Status dots are drawn only while discovery is enabled.
        if (enabled) {
          dot(entries[i].status);
          ImGui::SameLine();
        }
        widgets::label(entries[i].address);
        ImGui::SameLine();
        if (small_button("server" + std::to_string(i))) remove = i;
      }
      // Removal waits until after the loop so indices stay valid while drawing. Its table record
      // is erased too, so a stale result cannot overwrite the entry if the address is added again.
      if (remove) {
        {
          std::lock_guard lock(contact_statuses->mutex);
          contact_statuses->statuses.erase(entries[*remove].address);
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*remove));
      }
      if (ImGui::Button("Refresh Status")) probe_all();
    }
    ImGui::Separator();
    widgets::strong_label("Group Filtering");
    widgets::label("Select which NDI® groups to receive (only applies when using discovery servers):");
    ImGui::Dummy(ImVec2(0, 4));
    widgets::label("Filter:");
    // The radio values 0, 1 and 2 match the enum's underlying values, which makes the casts
    // round-trip.
    int filter = static_cast<int>(group_filter);
    ImGui::SameLine();
    ImGui::RadioButton("All (no filtering)", &filter, 0);
    ImGui::SameLine();
    ImGui::RadioButton("Public", &filter, 1);
    ImGui::SameLine();
    ImGui::RadioButton("User Defined", &filter, 2);
    group_filter = static_cast<GroupFilter>(filter);
    if (group_filter == GroupFilter::UserDefined) {
      widgets::label("Groups:");
      ImGui::SameLine();
      if (focus_groups) ImGui::SetKeyboardFocusHere();
      text_input("##groups", custom_groups);
      widgets::label("Example: Production,Studio-A (comma-separated)");
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    widgets::strong_label("Network Scan");
    widgets::label("Scan your local network for NDI® Discovery Servers on port 5959:");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::BeginDisabled(scanning);
    if (widgets::button("🔍 Scan Network")) start_scan();
    ImGui::EndDisabled();
    if (scanning) {
      ImGui::Dummy(ImVec2(0, 4));
      // The lock is held while the live progress and found list are drawn, so the worker cannot
      // change them mid-frame.
      std::lock_guard lock(scan_progress->mutex);
      const auto& p = scan_progress->progress;
      scan_progress_row(p);
      if (!p.found.empty()) {
        widgets::label("Found " + std::to_string(p.found.size()) + " server(s) so far:");
        for (const auto& f : p.found) widgets::label("  ☑ " + f);
      }
    } else if (!scan_results.empty()) {
      ImGui::Dummy(ImVec2(0, 8));
      widgets::label("Found " + std::to_string(scan_results.size()) + " server(s):");
      std::optional<std::size_t> remove;
      for (std::size_t i = 0; i < scan_results.size(); ++i) {
        widgets::label("  ☑ " + scan_results[i]);
        ImGui::SameLine();
        if (small_button("found" + std::to_string(i))) remove = i;
      }
      // The same deferral as for entries; the scan result is dropped from this list only.
      if (remove) scan_results.erase(scan_results.begin() + static_cast<std::ptrdiff_t>(*remove));
      // Each result is normalised. Unparseable ones are skipped, as are duplicates, including
      // those within the results themselves, since `entries` grows inside the loop.
      if (ImGui::Button("Add All to Server List")) {
        for (const auto& found : scan_results) {
          auto normalized = ndi::normalize_server_address(found);
          if (!normalized) continue;
          const std::string address = normalized.value();
          if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.address == address; })) continue;
          entries.push_back({address, ndi::ServerContactStatus::Checking});
          ndi::spawn_server_probe(workers, contact_statuses, address, nullptr, probe);
        }
      }
    }
    ImGui::EndDisabled();

    // The status line is hidden during a scan and otherwise drawn both in the body and beside the
    // footer buttons.
    const bool show_status = !status_message.empty() && !scanning;
    if (show_status) {
      ImGui::Dummy(ImVec2(0, 4));
      widgets::label(status_message);
    }
    ImGui::Dummy(ImVec2(0, 8));
    // From here on the content is the fixed footer, so Save and Cancel stay reachable when the
    // body scrolls.
    dialog.footer();
    ImGui::Separator();
    if (widgets::button("💾 Save & Apply")) save = true;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) close = true;
    if (show_status) {
      ImGui::SameLine();
      widgets::label(status_message);
    }
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    widgets::label("Note: Changes require recreating the NDI® finder. Sources will be refreshed automatically.");
    widgets::label("Config file: " + ndi::NdiConfig::config_path().string());
  }

  bool saved = false;
  // Acted on after drawing, so keys and buttons from this frame are combined. A successful save
  // also closes the window.
  if (save) {
    saved = save_and_apply();
    if (saved) close = true;
  }
  // An explicit close wins; otherwise the title bar's close control decides through `window_open`.
  open = close ? false : window_open;
  initialized = open;
  return saved;
}

}  // namespace ovrex::framework
