#pragma once
// The preferences window's body: a wrapping row of tab buttons, the selected tab's body and a
// "Close" button. The host owns the tabs, the selected index, the open flag and the changed flag.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovrex::framework {

class ShellContext;

class SettingsTab {
 public:
  virtual ~SettingsTab() = default;
  virtual std::string_view label() const = 0;
  // An index into the icon font's glyph list (see icon_code_point).
  virtual std::uint32_t icon() const = 0;
  // Draws the body for this frame; true when the user changed a setting in it.
  virtual bool ui(ShellContext& shell) = 0;
};

// The code point of an icon index the program uses; none for another index.
std::optional<char32_t> icon_code_point(std::uint32_t icon_index);
// The caption of a tab's button: its glyph, two spaces and its label (the label alone when the
// icon index is unknown).
std::string tab_caption(const SettingsTab& tab);

// Draws the body (tabs in display order). A click on a tab button selects it and its body is
// drawn in the same frame. `changed` is only ever set to true; "Close" clears `open`. Inside a
// dialog window "Close" is its footer.
void settings_window_body(std::span<const std::unique_ptr<SettingsTab>> tabs, std::size_t& selected, bool& open,
                          bool& changed, ShellContext& shell);

}  // namespace ovrex::framework
