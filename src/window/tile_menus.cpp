/*
 * Builds and draws a viewer tile's context menu. tile_menu_entries turns a TileMenuInput into a
 * flat list of labels, separators, selectables and buttons that carry ViewerActions, and
 * draw_tile_menu renders that list. For the SlotMenu entry, render_source_slot_menu lists the
 * source slots. There, slot_menu_items folds slots sharing a host into one submenu, using
 * host_groups. A clicked entry writes its action into the caller's ViewerAction and closes the
 * popup.
 */
#include "window/tile_menus.h"

#include <algorithm>
#include <set>

#include <imgui.h>

#include "framework/layout.h"
#include "framework/widgets.h"
#include "ndi/source_labels.h"

namespace ovrex::window {

std::string slot_entry_text(std::size_t slot, const core::SourceSlot& entry, bool current) {
  // Slots are shown 1-based. For example, slot index 2, current and offline, reads "* [3] <name>
  // (offline)".
  std::string text = current ? "* [" : "[";
  text += std::to_string(slot + 1) + "] " + entry.name;
  if (!entry.present) text += " (offline)";
  return text;
}

std::string empty_slot_text(std::size_t slot) { return "[" + std::to_string(slot + 1) + "] (empty)"; }

std::vector<HostGroup> host_groups(const core::SourceSlots& slots) {
  // Groups keep the order in which each host first appears. position maps a host to its index in
  // groups, so later slots of that host join the same group.
  std::vector<HostGroup> groups;
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Empty slots belong to no group.
    if (!slots[i]) continue;
    std::string host = ndi::source_host(slots[i]->url);
    const auto it = position.find(host);
    if (it != position.end()) {
      groups[it->second].slots.push_back(i);
    } else {
      position.emplace(host, groups.size());
      groups.push_back(HostGroup{std::move(host), {i}});
    }
  }
  return groups;
}

std::vector<SlotMenuItem> slot_menu_items(const core::SourceSlots& slots, std::optional<std::size_t> current) {
  const std::vector<HostGroup> groups = host_groups(slots);
  std::map<std::string, const HostGroup*> by_host;
  // These pointers into groups stay valid because groups is not changed after this point.
  for (const HostGroup& g : groups) by_host.emplace(g.host, &g);
  const auto entry = [&](std::size_t i) {
    // The entry is enabled only while its source is present. The current marker is set by
    // comparing the index with current.
    return SlotEntry{i, slot_entry_text(i, *slots[i], current == i), slots[i]->present};
  };
  std::vector<SlotMenuItem> items;
  std::set<std::string> shown;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // An empty slot still gets its own disabled line, so the numbering stays visible in slot
    // order.
    if (!slots[i]) {
      SlotMenuItem item;
      item.kind = SlotMenuItem::Kind::Empty;
      item.text = empty_slot_text(i);
      items.push_back(std::move(item));
      continue;
    }
    const HostGroup& group = *by_host.at(ndi::source_host(slots[i]->url));
    // A host with a single slot is listed as a plain entry, not a submenu.
    if (group.slots.size() == 1) {
      SlotMenuItem item;
      item.entry = entry(i);
      items.push_back(std::move(item));
      continue;
    }
    // A shared host yields one Group item, at the position of its first slot; its later slots are
    // skipped here.
    if (!shown.insert(group.host).second) continue;
    SlotMenuItem item;
    item.kind = SlotMenuItem::Kind::Group;
    std::vector<std::string> names;
    for (std::size_t s : group.slots) {
      if (s < slots.size() && slots[s]) {
        names.push_back(slots[s]->name);
        item.members.push_back(entry(s));
      }
    }
    // The group label is built from the host, the member names in slot order, and the number of
    // slots in the group.
    item.text = ndi::source_group_label(group.host, names, group.slots.size());
    items.push_back(std::move(item));
  }
  return items;
}

bool any_slot_present(const core::SourceSlots& slots) {
  // A slot counts when it holds a source, online or not, so offline-only slots still get the slot
  // menu.
  return std::any_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); });
}

std::vector<TileMenuEntry> tile_menu_entries(const TileMenuInput& in) {
  using K = TileMenuEntry::Kind;
  const std::size_t v = in.viewer;
  std::vector<TileMenuEntry> out;
  const auto add = [&](K kind, std::string text = {}, ViewerAction act = {}, bool selected = false) {
    out.push_back(TileMenuEntry{kind, std::move(text), selected, std::move(act)});
  };
  add(K::Label, "Viewer " + std::to_string(v + 1) + " - Select Source");
  add(K::Separator);
  add(K::Label, "🎞 Quality");
  // The three quality choices mark the current one. No override (nullopt) means the global
  // setting.
  add(K::Selectable, "  Global (default)", action::Quality{v, std::nullopt}, !in.quality.has_value());
  add(K::Selectable, "  Full Resolution", action::Quality{v, ndi::NdiBandwidth::Highest},
      in.quality == ndi::NdiBandwidth::Highest);
  add(K::Selectable, "  Proxy", action::Quality{v, ndi::NdiBandwidth::Lowest}, in.quality == ndi::NdiBandwidth::Lowest);
  add(K::Separator);
  // Null slots behave as an empty list. The function-local static gives a reference that outlives
  // this call.
  static const core::SourceSlots kNoSlots;
  const core::SourceSlots& slots = in.slots ? *in.slots : kNoSlots;
  if (in.with_picture) {
    bool has_caption = false;
    // The caption is looked up by the current slot's source name. A current slot that is absent,
    // out of range or empty counts as having no caption.
    if (in.current_slot && *in.current_slot < slots.size() && slots[*in.current_slot] && in.captions) {
      has_caption = in.captions->contains(slots[*in.current_slot]->name);
    }
    add(K::Button, has_caption ? "Edit Caption / UMD..." : "Set Caption / UMD...", action::EditCaption{v});
    add(K::Separator);
  }
  // Without any slot, the menu offers only a refresh. Clear Source appears only when the viewer
  // has a current slot.
  if (any_slot_present(slots)) {
    add(K::SlotMenu);
    add(K::Separator);
    if (in.current_slot) add(K::Button, "🗑 Clear Source", action::Clear{v});
    add(K::Button, "🗑 Clear All Sources", action::ClearAll{});
    add(K::Separator);
  } else {
    add(K::Label, "No sources available");
    add(K::Button, "🔄 Refresh Sources", action::Refresh{});
  }
  return out;
}

namespace {

// An entry that assigns its slot, enabled only while online.
void slot_button(const SlotEntry& e, std::size_t viewer, ViewerAction& action) {
  ImGui::BeginDisabled(!e.enabled);
  // The "##slot" suffix gives each button its own ImGui ID even when two entries show the same
  // text.
  const std::string caption = e.text + "##slot" + std::to_string(e.slot);
  if (framework::widgets::button(caption)) {
    action = action::Assign{viewer, e.slot};
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
}

}  // namespace

void render_source_slot_menu(const core::SourceSlots& slots, std::size_t viewer, std::optional<std::size_t> current,
                             ViewerAction& action) {
  const std::vector<SlotMenuItem> items = slot_menu_items(slots, current);
  // The height is estimated as one framed row per item.
  const float rows = static_cast<float>(items.size()) * ImGui::GetFrameHeightWithSpacing();
  // Wide enough for the widest entry (a child does not size the menu around it by itself).
  float widest = 0;
  for (const SlotMenuItem& item : items) {
    if (item.kind == SlotMenuItem::Kind::Entry) {
      // Entries are drawn as buttons, so they are measured with button_width. Group and empty
      // lines are measured by text width plus two font sizes.
      widest = std::max(widest, framework::button_width(item.entry.text));
    } else {
      const std::string shown = framework::display_text(item.text);
      widest = std::max(widest, ImGui::CalcTextSize(shown.c_str()).x + ImGui::GetFontSize() * 2);
    }
  }
  // The width adds the scrollbar width so that a scrolling list does not clip the widest entry,
  // and is never below 64 points.
  const float width = std::max(widest + ImGui::GetStyle().ScrollbarSize + 4.0f, 64.0f);
  // As tall as its entries, scrolling beyond 350 points.
  ImGui::BeginChild("##slot_menu", ImVec2(std::max(width, ImGui::GetContentRegionAvail().x), std::min(rows + 4.0f, 350.0f)),
                    false);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const SlotMenuItem& item = items[k];
    switch (item.kind) {
      case SlotMenuItem::Kind::Empty:
        ImGui::BeginDisabled();
        // The item index in the ID keeps the disabled empty-slot buttons distinct.
        framework::widgets::button(item.text + "##empty" + std::to_string(k));
        ImGui::EndDisabled();
        break;
      case SlotMenuItem::Kind::Entry:
        slot_button(item.entry, viewer, action);
        break;
      case SlotMenuItem::Kind::Group: {
        const std::string title = framework::display_text(item.text) + "##group" + std::to_string(k);
        // A group opens a submenu of its members. A click on any member sets the action and closes
        // the popup.
        if (ImGui::BeginMenu(title.c_str())) {
          for (const SlotEntry& e : item.members) slot_button(e, viewer, action);
          ImGui::EndMenu();
        }
        break;
      }
    }
  }
  ImGui::EndChild();
}

void draw_tile_menu(const TileMenuInput& in, ViewerAction& action) {
  // Null slots fall back to the same empty list that tile_menu_entries uses.
  static const core::SourceSlots kNoSlots;
  for (const TileMenuEntry& e : tile_menu_entries(in)) {
    switch (e.kind) {
      case TileMenuEntry::Kind::Label:
        framework::widgets::label(e.text);
        break;
      case TileMenuEntry::Kind::Separator:
        ImGui::Separator();
        break;
      case TileMenuEntry::Kind::Selectable:
        if (framework::widgets::selectable_button(e.text, e.selected)) {
          action = e.action;
          ImGui::CloseCurrentPopup();
        }
        break;
      case TileMenuEntry::Kind::Button:
        if (framework::widgets::button(e.text)) {
          action = e.action;
          ImGui::CloseCurrentPopup();
        }
        break;
      case TileMenuEntry::Kind::SlotMenu:
        render_source_slot_menu(in.slots ? *in.slots : kNoSlots, in.viewer, in.current_slot, action);
        break;
    }
  }
}

}  // namespace ovrex::window
