#pragma once
// Draws the overlay widgets of a layout (clock, date clock, studio clock, logo, audio bars) and
// the offline slate into program pictures, and keeps what that drawing needs across calls: the
// text font, decoded logos and the slate at each tile size.
//
// Threading: a renderer belongs to one thread (a compositor's per composed launchpad, or the
// engine's on the main thread); every member is read and written by that thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/image_resize.h"
#include "config/custom_layout.h"
#include "ndi/processed_frame.h"
#include "output/font.h"

namespace ovrex::output {

class WidgetRenderer {
 public:
  // Looks for the font in default_font_paths().
  WidgetRenderer();
  // Looks for the font in `font_paths`, in order (for tests: a list of nothing usable means no
  // font).
  explicit WidgetRenderer(std::vector<std::filesystem::path> font_paths);

  // The text font, loaded on the first call; null when loading failed (not tried again).
  Font* font();

  // The widget of `box` as a width x height picture; null for an NdiSource box or a size of 0.
  // `levels` (linear amplitudes) feed "AudioBars" boxes. Clocks read the machine's clock.
  ndi::SharedVideoFrame render_widget(const config::ViewerBox& box, std::uint32_t width, std::uint32_t height,
                                      std::optional<std::span<const float>> levels);
  ndi::SharedVideoFrame render_widget(const config::ViewerBox& box, std::uint32_t width, std::uint32_t height,
                                      std::optional<std::span<const float>> levels, const config::ClockContext& at);

  // The offline slate at exactly width x height: the picture at `slate_path` (or the built-in
  // slate when there is none or it cannot be read) fitted inside black bars. The same size gives
  // the same shared frame until the path changes. Null for a size of 0 or when not even the
  // built-in slate can be decoded.
  ndi::SharedVideoFrame render_offline_slate(std::uint32_t width, std::uint32_t height,
                                             const std::optional<std::string>& slate_path);

 private:
  struct LogoEntry {
    Rgba8Image image;
    std::optional<std::filesystem::file_time_type> modified;
    Rgba8Image fitted;  // the image at the size last asked for, so a steady widget is not resized again
  };
  struct SlateSource {
    std::optional<std::string> path;
    Rgba8Image image;
  };

  void draw_clock(const config::ViewerBox& box, std::span<std::uint16_t> samples, std::uint32_t width,
                  std::uint32_t height, const config::ClockContext& at);
  void draw_studio_clock(const config::ViewerBox& box, std::span<std::uint16_t> samples, std::uint32_t width,
                         std::uint32_t height, const config::ClockContext& at);
  void draw_logo(const config::ViewerBox& box, std::span<std::uint16_t> samples, std::uint32_t width,
                 std::uint32_t height);
  LogoEntry* logo_entry(const std::filesystem::path& path);

  std::vector<std::filesystem::path> font_paths_;
  std::shared_ptr<Font> font_;
  bool font_failed_ = false;
  std::unordered_map<std::string, LogoEntry> logo_cache_;
  std::optional<SlateSource> slate_source_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, ndi::SharedVideoFrame> slate_frames_;
};

// The built-in offline slate: a 1920x1080 PNG carried inside the program.
std::string_view builtin_offline_slate_png();

}  // namespace ovrex::output
