#pragma once
// Program frame composition: for every composed launchpad one 1920x1080 picture made of its
// sources' newest frames (scaled into their boxes), offline slates, widgets, label bars, tally
// marks and audio meters, handed with the launchpad's queued audio to its encoders and copied
// into its preview when asked. `Compositor` holds what lives across ticks; the output compositor
// thread (compositor_thread.h) runs one tick per output frame.
//
// Threading: a Compositor belongs to the output compositor thread (tests drive it directly).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/clock.h"
#include "config/box_clock.h"
#include "ndi/processed_frame.h"
#include "output/compositor_input.h"
#include "output/frame_blit.h"
#include "output/tile_overlays.h"
#include "output/widget_renderer.h"
#include "output/widget_signature.h"

namespace ovrex::output {

inline constexpr std::size_t kCanvasWidth = 1920;
inline constexpr std::size_t kCanvasHeight = 1080;
inline constexpr std::size_t kCanvasSamples = kCanvasWidth * kCanvasHeight * 4;  // 8,294,400
inline constexpr std::size_t kDockedLayoutWidth = 1863;  // tile area beside the docked meter strip

// The tile of a box on a layout `layout_width` pixels wide and 1080 high: the rounded box less
// a 2-pixel inset on every side. None for a box with a value that is not finite, and for a tile
// less than one pixel wide or high. Coordinates are bounded (to +-4096) before conversion.
std::optional<TileRect> tile_rect(const config::ViewerBox& box, std::size_t layout_width);

// What a scaled copy of `frame` into a target of rw x rh pixels reads: the smallest reduced level
// of the frame still at least as large as the target in both directions (a tile at half the
// source's size or less), else the frame itself (also for frames without levels, or when
// `use_levels` is false). Every level samples the frame at nearest-neighbour positions, so the
// tile shows the same picture, picked from a quarter (or a sixteenth) of the bytes.
struct BlitSource {
  std::span<const std::uint16_t> samples;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t level = 0;  // 0: the frame itself
};
BlitSource blit_source(const ndi::ProcessedVideoFrame& frame, std::int64_t rw, std::int64_t rh,
                       bool use_levels = true);

struct Compositor {
  // The newest frame taken from one source, and when it last changed.
  struct SourceCacheEntry {
    ndi::SharedVideoFrame frame;
    const void* last_frame = nullptr;  // identity of the frame last taken
    const void* slot = nullptr;        // identity of the frame slot it came from
    std::uint64_t last_count = 0;
    std::optional<Clock::time_point> last_update;
  };
  struct WidgetFrameEntry {
    ndi::SharedVideoFrame frame;
    WidgetSignature signature;
    Clock::time_point rendered_at;
    std::chrono::system_clock::time_point drawn_for;  // the wall time the picture shows
    Clock::time_point last_used;
  };

  // `parallel` lets picture work run on the worker pool.
  explicit Compositor(bool parallel = true);

  // One tick on a private copy of the input, at instant `now` (wall time `wall`, which clocks
  // show): every bridge slot composed, fed and previewed in order, then the caches of
  // launchpads no longer composed dropped.
  void compose(const CompositorInput& input, Clock::time_point now, std::chrono::system_clock::time_point wall);

  // The canvas of a launchpad (null when it is not composed).
  const std::vector<std::uint16_t>* canvas(const std::string& launchpad) const;

  std::map<std::string, SourceCacheEntry> source_cache;
  std::map<std::string, std::vector<std::uint16_t>> canvases;
  std::map<std::string, std::unique_ptr<WidgetRenderer>> renderers;
  std::map<std::string, std::map<std::string, WidgetFrameEntry>> widget_cache;
  // Makes a launchpad's renderer on first use; replaceable by tests (a renderer without a font).
  std::unique_ptr<WidgetRenderer> (*make_renderer)() = nullptr;
  bool parallel = true;
  // Whether tiles drawn at half a source's size or less read its reduced levels (blit_source).
  bool use_reduced_levels = true;
  // Tiles drawn (picture copied, overlays painted) and tiles left as the last tick drew them,
  // since the compositor was made.
  std::uint64_t tiles_drawn = 0;
  std::uint64_t tiles_kept = 0;

 private:
  void update_source_cache(const CompositorInput& input, Clock::time_point now);
  // What one box draws: the picture blitted into `target` (none: nothing), and for a live source
  // tile the source whose label, tally and meters follow.
  // Everything a source tile's label bar, tally and meters are drawn from.
  struct SourceOverlays {
    SourceTileOverlays style;
    std::uint8_t tally = 0;
    std::string caption;
    std::size_t channels = 0;
    std::array<float, 16> levels{};  // the first level_count meter levels (no more are drawn)
    std::size_t level_count = 0;
    Font* font = nullptr;
    bool draws = false;  // false: nothing to draw over the picture
    bool operator==(const SourceOverlays&) const = default;
  };
  struct TilePlan {
    TileRect tile;
    TileRect target;
    ndi::SharedVideoFrame picture;
    const CompositorSourceSlot* source = nullptr;
    std::size_t viewer_index = 0;
    std::size_t box_index = 0;
    SourceOverlays overlays;  // of a live source tile
    bool kept = false;        // the canvas already holds this tile as it would be drawn now
  };
  // What a tile of a launchpad's canvas was drawn from on the last tick. The picture is held, so
  // that its identity cannot pass to a new frame while the record lives.
  struct DrawnTile {
    TileRect tile;
    TileRect target;
    ndi::SharedVideoFrame picture;
    bool has_source = false;
    SourceOverlays overlays;
  };

  void compose_slot(const CompositorInput& input, const CompositorBridgeSlot& slot, Clock::time_point now);
  // Decides what a source box shows: the offline slate, the cached frame in its video rectangle,
  // or nothing.
  void plan_source_tile(const CompositorInput& input, const CompositorBridgeSlot& slot, const config::ViewerBox& box,
                        TilePlan& plan, WidgetRenderer& renderer, Clock::time_point now);
  // Finds or renders a widget box's picture.
  void plan_widget_tile(const CompositorBridgeSlot& slot, const config::ViewerBox& box, std::size_t box_index,
                        TilePlan& plan, WidgetRenderer& renderer, std::map<std::string, WidgetFrameEntry>& cache,
                        Clock::time_point now);
  // Whether two planned tiles share a canvas pixel (their drawing order then matters).
  bool tiles_overlap() const;
  SourceOverlays source_overlays(const CompositorInput& input, const TilePlan& plan, WidgetRenderer& renderer);
  void draw_source_overlays(const TilePlan& plan, CanvasView canvas);
  // Whether the canvas holds the tile of `plan` exactly as drawing it now would leave it.
  static bool unchanged(const TilePlan& plan, const std::optional<DrawnTile>& drawn);
  // False when the bridge's mutex is poisoned (the slot is skipped for this tick).
  bool feed_encoders(const CompositorBridgeSlot& slot, const std::vector<std::uint16_t>& canvas);

  BlitScratch blit_scratch_;
  std::vector<TilePlan> plans_;       // of the launchpad being composed, reused
  std::vector<TileRect> covered_;     // target rectangles that a picture fills whole, reused
  std::vector<BlitJob> jobs_;         // the pictures' copies when tiles do not overlap, reused
  std::vector<float> levels_;  // meter levels copied out of a meter, reused
  // Per launchpad: whether its canvas is all zero, and the preview buffer last filled from that
  // blank canvas; an idle launchpad (nothing to draw) is then neither cleared nor copied again.
  struct BlankState {
    bool canvas = false;
    const void* preview = nullptr;
  };
  std::map<std::string, BlankState> blank_;
  // Per launchpad and box: what its tile on the canvas was drawn from (none: not to be kept).
  std::map<std::string, std::vector<std::optional<DrawnTile>>> drawn_;
  std::chrono::system_clock::time_point wall_;  // of the tick being composed
  // The wall time and local zone clocks are drawn for in this tick; made at the first drawing.
  std::optional<config::ClockContext> clock_context_;
  float p_orange_ = 0.7f;
  float p_red_ = 0.9f;
};

}  // namespace ovrex::output
