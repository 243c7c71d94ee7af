/*
 * Builds, each tick, one fixed-size 16-bit RGBA canvas per launchpad from its layout of viewer
 * boxes, then hands it to the bridge's encoders, the preview buffer and the stream preview.
 * compose first refreshes source_cache (the latest frame and last update time per source name) and
 * then runs compose_slot for each bridge slot. compose_slot plans every box as a source frame, an
 * offline slate or a widget picture. It keeps tiles matching what drawn_ recorded last tick, blits
 * the rest, and adds overlays and the docked meter strip. Per-launchpad state is dropped once a
 * tick no longer composes that launchpad.
 */
#include "output/compositor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

#include "output/caption.h"
#include "output/tile_overlays.h"
#include "output/widget_reuse.h"

namespace ovrex::output {
namespace {

// Bounding before rounding keeps the value converted to int64 within ±4096, however large the
// product; 2.5 rounds to 3 and -2.5 to -3.
constexpr float kCoordinateBound = 4096.0f;

// v rounded to the nearest integer, halves away from zero, after bounding it to +-4096.
std::int64_t nearest_bounded(float v) {
  return static_cast<std::int64_t>(std::round(std::clamp(v, -kCoordinateBound, kCoordinateBound)));
}

std::unique_ptr<WidgetRenderer> default_renderer() { return std::make_unique<WidgetRenderer>(); }

// A copy of a meter's levels when its lock is free and sound.
bool copy_levels(const audio::SharedVisualizerState& meter, std::vector<float>& out) {
  // Cleared first, so every false return leaves out empty.
  out.clear();
  if (!meter) return false;
  // try_lock does not wait, so a meter that is busy at this moment yields no levels this tick.
  auto guard = meter->try_lock();
  if (!guard || guard->poisoned()) return false;
  out.assign((*guard)->levels.begin(), (*guard)->levels.end());
  return true;
}

bool intersects_canvas(const TileRect& t) {
  // This is a half-open test: a tile whose right edge is exactly 0, or which starts at the canvas
  // width, lies off the canvas.
  return t.x < static_cast<std::int64_t>(kCanvasWidth) && t.y < static_cast<std::int64_t>(kCanvasHeight) &&
         t.x + t.width > 0 && t.y + t.height > 0;
}

}  // namespace

// Starts from the full frame (level 0) and walks the reduced levels in order. It takes each level
// while it is still at least rw x rh and stops at the first missing or smaller one. With levels of
// 960x540 and 480x270, a 600x300 target takes level 1.
BlitSource blit_source(const ndi::ProcessedVideoFrame& frame, std::int64_t rw, std::int64_t rh, bool use_levels) {
  BlitSource from{frame.data, frame.width, frame.height, 0};
  if (!use_levels || rw <= 0 || rh <= 0) return from;
  for (std::size_t k = 1; k <= ndi::kReducedLevels; ++k) {
    const ndi::FrameLevel level = frame.level(k);
    if (level.samples == nullptr || static_cast<std::int64_t>(level.width) < rw ||
        static_cast<std::int64_t>(level.height) < rh) {
      break;
    }
    from = {std::span<const std::uint16_t>(level.samples, level.width * level.height * 4), level.width, level.height,
            k};
  }
  return from;
}

std::optional<TileRect> tile_rect(const config::ViewerBox& box, std::size_t layout_width) {
  // A non-finite coordinate gives no tile, and the box is skipped.
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height)) {
    return std::nullopt;
  }
  const float lw = static_cast<float>(layout_width);
  const float lh = static_cast<float>(kCanvasHeight);
  TileRect t;
  // Box values are fractions of the layout width and the canvas height, and each tile is inset by
  // 2 pixels on every side. With a layout width of 1920, x 0.5 and width 0.25 give x 962 and width
  // 476.
  t.x = nearest_bounded(box.x * lw) + 2;
  t.y = nearest_bounded(box.y * lh) + 2;
  t.width = nearest_bounded(box.width * lw) - 4;
  t.height = nearest_bounded(box.height * lh) - 4;
  // A box whose width or height rounds to 4 pixels or fewer gives no tile.
  if (t.width < 1 || t.height < 1) return std::nullopt;
  return t;
}

Compositor::Compositor(bool parallel_in) : make_renderer(&default_renderer), parallel(parallel_in) {}

// Returns nullptr until the launchpad has been composed; the pointer stays valid until a compose
// that no longer lists the launchpad evicts its canvas.
const std::vector<std::uint16_t>* Compositor::canvas(const std::string& launchpad) const {
  auto it = canvases.find(launchpad);
  return it == canvases.end() ? nullptr : &it->second;
}

void Compositor::update_source_cache(const CompositorInput& input, Clock::time_point now) {
  for (const CompositorSourceSlot& source : input.sources) {
    // slot is the address of the source's frame holder; a different address, or none, means the
    // source was replaced and its entry starts over.
    SourceCacheEntry& entry = source_cache[source.name];
    const void* slot_id = source.frame.get();
    if (entry.slot != slot_id) {
      entry.last_frame = nullptr;
      entry.slot = slot_id;
      entry.frame.reset();
      entry.last_update.reset();
      // Taking the counter as a baseline without setting last_update keeps a replaced slot from
      // counting as updated. Until its counter moves, plan_source_tile uses input.offline_since
      // instead.
      entry.last_count = source.frame_counter ? source.frame_counter->load(std::memory_order_relaxed) : 0;
    } else if (source.frame_counter) {
      // A counter that moved since the last tick marks the source as updated now, even when no new
      // frame can be read below.
      const std::uint64_t count = source.frame_counter->load(std::memory_order_relaxed);
      if (count != entry.last_count) {
        entry.last_count = count;
        entry.last_update = now;
      }
    }
    if (!source.frame) continue;
    // A busy or poisoned holder keeps the frame cached on earlier ticks.
    auto guard = source.frame->mutex().try_lock();
    if (!guard || guard->poisoned()) continue;
    const ndi::SharedVideoFrame& frame = **guard;
    // Frames are told apart by address: the same frame seen again is neither recopied nor, for
    // sources without a counter, counted as an update.
    if (frame && frame.get() != entry.last_frame) {
      entry.last_frame = frame.get();
      entry.frame = frame;
      if (!source.frame_counter) entry.last_update = now;
    }
  }
  for (auto it = source_cache.begin(); it != source_cache.end();) {
    const bool listed = std::any_of(input.sources.begin(), input.sources.end(),
                                    [&](const CompositorSourceSlot& s) { return s.name == it->first; });
    it = listed ? std::next(it) : source_cache.erase(it);
  }
}

void Compositor::compose(const CompositorInput& input, Clock::time_point now,
                         std::chrono::system_clock::time_point wall) {
  // clock_context_ is rebuilt lazily by this tick's first widget render, from wall_.
  wall_ = wall;
  clock_context_.reset();
  update_source_cache(input, now);
  // Maps the meter thresholds over -60..0 dB to 0..1: -18 dB gives 0.7 and -6 dB gives 0.9.
  // Anything below -60 dB gives 0, and anything above 0 dB gives 1.
  p_orange_ = std::clamp((input.meter_orange_db + 60.0f) / 60.0f, 0.0f, 1.0f);
  p_red_ = std::clamp((input.meter_red_db + 60.0f) / 60.0f, 0.0f, 1.0f);
  for (const CompositorBridgeSlot& slot : input.bridges) compose_slot(input, slot, now);

  // Launchpads no longer composed lose their canvas, renderer and widget pictures.
  std::set<std::string> composed;
  for (const CompositorBridgeSlot& slot : input.bridges) composed.insert(slot.launchpad);
  auto evict = [&](auto& map) {
    for (auto it = map.begin(); it != map.end();) it = composed.count(it->first) ? std::next(it) : map.erase(it);
  };
  evict(renderers);
  evict(widget_cache);
  evict(canvases);
  evict(blank_);
  evict(drawn_);
}

void Compositor::compose_slot(const CompositorInput& input, const CompositorBridgeSlot& slot, Clock::time_point now) {
  std::vector<std::uint16_t>& canvas_samples = canvases[slot.launchpad];
  std::unique_ptr<WidgetRenderer>& renderer = renderers[slot.launchpad];
  if (!renderer) renderer = make_renderer();
  std::map<std::string, WidgetFrameEntry>& widgets = widget_cache[slot.launchpad];
  BlankState& blank_state = blank_[slot.launchpad];
  // A new canvas is still empty before the resize below fills it with zeros, so it counts as blank
  // too.
  const bool was_blank = canvas_samples.empty() || blank_state.canvas;
  canvas_samples.resize(kCanvasSamples);
  const CanvasView canvas{canvas_samples, kCanvasWidth, kCanvasHeight};

  // What every box shows, decided before anything is drawn.
  plans_.clear();
  covered_.clear();
  // With a docked meter strip, boxes are laid over the narrower layout width, and the strip lies
  // to the right of it.
  const std::size_t layout_width = slot.dock_meter_strip ? kDockedLayoutWidth : kCanvasWidth;
  for (std::size_t k = 0; k < slot.boxes.size(); ++k) {
    const config::ViewerBox& box = slot.boxes[k];
    const std::optional<TileRect> tile = tile_rect(box, layout_width);
    // Skipped boxes make no plan, but box_index keeps each plan aligned with its entry in
    // slot.boxes and drawn.
    if (!tile || !intersects_canvas(*tile)) continue;
    TilePlan& plan = plans_.emplace_back();
    plan.tile = *tile;
    plan.target = *tile;
    plan.box_index = k;
    if (box.viewer_type == config::ViewerType::NdiSource) {
      plan_source_tile(input, slot, box, plan, *renderer, now);
      // Overlays are gathered only for a live source frame; an offline slate leaves plan.source
      // null.
      if (plan.source != nullptr) plan.overlays = source_overlays(input, plan, *renderer);
    } else {
      plan_widget_tile(slot, box, k, plan, *renderer, widgets, now);
    }
  }

  // Transparent black where no picture lands, then the boxes in layout order. Tiles that do not
  // overlap are independent: their pictures are then copied in one pass over the canvas rows,
  // and the overlays follow.
  const bool draws_boxes = std::any_of(plans_.begin(), plans_.end(),
                                      [](const TilePlan& plan) { return plan.picture || plan.source != nullptr; });
  std::vector<std::optional<DrawnTile>>& drawn = drawn_[slot.launchpad];
  // Tiles can be kept, and copied in one row pass, only when none overlap, because overlapping
  // boxes must be drawn in layout order. Nothing is kept either when the canvas was blank and
  // stays blank.
  const bool keeps_tiles = !(!draws_boxes && was_blank) && !tiles_overlap();
  // drawn is reset when tiles cannot be kept or the box count changed, so no stale entry can match
  // a different box.
  if (!keeps_tiles || drawn.size() != slot.boxes.size()) drawn.assign(slot.boxes.size(), std::nullopt);
  // A tile reaching into the docked meter strip is drawn over by it, so it is never kept.
  const auto clear_of_strip = [&](const TileRect& t) {
    return !slot.dock_meter_strip || t.x + t.width <= static_cast<std::int64_t>(kDockedLayoutWidth);
  };
  for (TilePlan& plan : plans_) {
    // A tile is kept only when this tick's plan equals what drawn recorded for its box.
    plan.kept = keeps_tiles && clear_of_strip(plan.tile) && unchanged(plan, drawn[plan.box_index]);
    if (plan.kept) {
      covered_.push_back(plan.tile);  // left as it is, label bar and meters included
      continue;
    }
    const ndi::ProcessedVideoFrame* picture = plan.picture.get();
    // The size check confirms the picture's samples hold at least width x height pixels (20000
    // samples for 100x50) before its target is left out of the clearing.
    if (picture != nullptr && picture->width != 0 && picture->height != 0 &&
        picture->data.size() / 4 / picture->width >= picture->height) {
      covered_.push_back(plan.target);  // every pixel of the target is copied from the picture
    }
  }

  if (!draws_boxes && was_blank) {
    // Still all zero from the last tick: nothing to clear.
  } else if (keeps_tiles) {
    // jobs_ is reused across ticks and only grows. jobs counts the entries prepared this tick, and
    // an entry whose prepare fails is refilled by the next picture.
    std::size_t jobs = 0;
    for (const TilePlan& plan : plans_) {
      if (!plan.picture || plan.kept) continue;
      if (jobs == jobs_.size()) jobs_.emplace_back();
      const BlitSource from = blit_source(*plan.picture, plan.target.width, plan.target.height, use_reduced_levels);
      if (jobs_[jobs].prepare(canvas, from.samples, from.width, from.height, plan.target.x, plan.target.y,
                              plan.target.width, plan.target.height)) {
        ++jobs;
      }
    }
    // With every picture kept, only the narrow gaps between tiles are cleared: not worth waking
    // the pool for.
    compose_rows(canvas, std::span<const BlitJob>(jobs_.data(), jobs), covered_, parallel && jobs > 0);
    for (const TilePlan& plan : plans_) {
      if (plan.kept) {
        ++tiles_kept;
        continue;
      }
      // Overlays go on after the pictures, which would otherwise cover them.
      if (plan.source != nullptr) draw_source_overlays(plan, canvas);
      if (plan.picture || plan.source != nullptr) ++tiles_drawn;
    }
    // What each tile now shows, for the next tick.
    std::fill(drawn.begin(), drawn.end(), std::nullopt);
    for (TilePlan& plan : plans_) {
      // Tiles without a picture or source, and tiles reaching into the strip, stay unrecorded and
      // are drawn again next tick.
      if ((!plan.picture && plan.source == nullptr) || !clear_of_strip(plan.tile)) continue;
      drawn[plan.box_index] =
          DrawnTile{plan.tile, plan.target, std::move(plan.picture), plan.source != nullptr, std::move(plan.overlays)};
    }
  } else {
    // This is the overlapping case. Everything not covered is cleared, then each box is scaled and
    // overlaid in layout order so later boxes land on top. drawn stays all empty, so nothing is
    // kept next tick.
    clear_canvas_except(canvas, covered_, parallel);
    for (const TilePlan& plan : plans_) {
      if (plan.picture) {
        const BlitSource from = blit_source(*plan.picture, plan.target.width, plan.target.height, use_reduced_levels);
        scaled_blit(canvas, from.samples, from.width, from.height, plan.target.x, plan.target.y, plan.target.width,
                    plan.target.height, blit_scratch_, parallel);
      }
      if (plan.source != nullptr) draw_source_overlays(plan, canvas);
      if (plan.picture || plan.source != nullptr) ++tiles_drawn;
    }
  }
  plans_.clear();  // lets go of the pictures

  bool blank = !draws_boxes;
  // A meter whose levels cannot be read this tick leaves the strip undrawn and does not make the
  // canvas count as drawn.
  if (slot.dock_meter_strip && slot.meter && copy_levels(slot.meter, levels_)) {
    draw_docked_meter_strip(canvas, levels_, p_orange_, p_red_);
    blank = false;
  }
  // This is read next tick as was_blank, which lets an all-zero canvas skip its clearing.
  blank_state.canvas = blank;

  if (!feed_encoders(slot, canvas_samples)) return;  // a poisoned bridge: nothing more this tick

  if (slot.copy_preview && slot.preview) {
    auto guard = slot.preview->lock();
    const void* preview_id = slot.preview.get();
    if (!guard.poisoned()) {
      // The copy is skipped only when this tick is blank and this same preview buffer already
      // received a blank canvas of the right size.
      const bool holds_this_canvas = blank && guard->size() == kCanvasSamples && blank_state.preview == preview_id;
      if (!holds_this_canvas) {
        guard->resize(kCanvasSamples);
        std::memcpy(guard->data(), canvas_samples.data(), kCanvasSamples * sizeof(std::uint16_t));
      }
      // Only a blank copy is remembered; a drawn canvas is copied on every tick.
      blank_state.preview = blank ? preview_id : nullptr;
    }
  }
  if (slot.stream_preview) slot.stream_preview->offer(canvas_samples, now);
}

bool Compositor::feed_encoders(const CompositorBridgeSlot& slot, const std::vector<std::uint16_t>& canvas) {
  if (!slot.bridge) return true;
  auto guard = slot.bridge->lock();
  if (guard.poisoned()) return false;
  OutputBridge& bridge = *guard;
  if (bridge.enabled && !slot.no_feed && !bridge.encoders.empty()) {
    const OutputVideoFrame frame{canvas, kCanvasWidth, kCanvasHeight, kCanvasWidth * 4, 0};
    for (std::size_t i = 0; i < bridge.encoders.size(); ++i) {
      // An encoder that fails to start is skipped this tick and tried again on the next.
      if (bridge.start_encoder(i).ok()) bridge.encoders[i]->send_video(frame);
    }
  }
  // Audio leaves whether or not the bridge is enabled.
  bridge.drain_audio();
  return true;
}

bool Compositor::tiles_overlap() const {
  // Tiles are clipped to the canvas first, so overlap off the canvas does not count. Rectangles
  // are half-open, so tiles that only touch do not overlap.
  auto clipped = [](const TileRect& t) {
    TileRect c;
    c.x = std::max<std::int64_t>(t.x, 0);
    c.y = std::max<std::int64_t>(t.y, 0);
    c.width = std::min<std::int64_t>(t.x + t.width, static_cast<std::int64_t>(kCanvasWidth)) - c.x;
    c.height = std::min<std::int64_t>(t.y + t.height, static_cast<std::int64_t>(kCanvasHeight)) - c.y;
    return c;
  };
  for (std::size_t i = 0; i < plans_.size(); ++i) {
    const TileRect a = clipped(plans_[i].tile);
    for (std::size_t j = i + 1; j < plans_.size(); ++j) {
      const TileRect b = clipped(plans_[j].tile);
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) return true;
    }
  }
  return false;
}

void Compositor::plan_source_tile(const CompositorInput& input, const CompositorBridgeSlot& slot,
                                  const config::ViewerBox& box, TilePlan& plan, WidgetRenderer& renderer,
                                  Clock::time_point now) {
  // viewer_number counts from 1, and 0 is taken as the first viewer too.
  const std::size_t index = box.viewer_number == 0 ? 0 : static_cast<std::size_t>(box.viewer_number - 1);
  // A number past the list, or an unassigned viewer, leaves the plan with no picture, so the tile
  // is cleared.
  if (index >= slot.viewer_sources.size() || !slot.viewer_sources[index]) return;
  const std::string& name = *slot.viewer_sources[index];
  const TileRect& tile = plan.tile;

  // Offline: no new frame (or reported offline) for more than 4 whole seconds.
  std::optional<Clock::time_point> since;
  auto cached = source_cache.find(name);
  // The cache's last update wins; input.offline_since is used only when the source has not updated
  // since its slot appeared.
  if (cached != source_cache.end() && cached->second.last_update) {
    since = cached->second.last_update;
  } else if (auto it = input.offline_since.find(name); it != input.offline_since.end()) {
    since = it->second;
  }
  // since <= now ignores update times ahead of now. The seconds count truncates, so 4.9 s still
  // counts as 4 and the slate appears only from 5 s.
  if (since && *since <= now && std::chrono::duration_cast<std::chrono::seconds>(now - *since).count() > 4) {
    // The slate is rendered at the full tile size and, with plan.source left null, gets no
    // overlays.
    plan.picture = renderer.render_offline_slate(static_cast<std::uint32_t>(tile.width),
                                                 static_cast<std::uint32_t>(tile.height), input.offline_slate_path);
    return;
  }

  auto source = std::find_if(input.sources.begin(), input.sources.end(),
                             [&](const CompositorSourceSlot& s) { return s.name == name; });
  // A source not listed this tick, or with no frame cached yet, shows nothing.
  if (source == input.sources.end() || cached == source_cache.end() || !cached->second.frame) return;
  plan.picture = cached->second.frame;
  plan.source = &*source;
  plan.viewer_index = index;

  if (input.framed) {
    const std::size_t channels = source->channels ? source->channels->load(std::memory_order_relaxed) : 0;
    const std::size_t n = std::min<std::size_t>(channels, 16);
    // m is the room left for meters on each side: 8 pixels per pair of channels (at most 16
    // channels) plus 2. Two channels give 10, three give 18 and sixteen give 66.
    const std::int64_t m = input.show_audio && channels > 0 ? static_cast<std::int64_t>((n + 1) / 2 * 8 + 2) : 0;
    const std::int64_t t = input.show_names ? label_bar_height(tile.height) : 0;
    plan.target.x = tile.x + m;
    plan.target.width = tile.width - 2 * m;
    plan.target.height = tile.height - t;
    // A target never shrinks below 1 pixel, however small the tile.
    if (plan.target.width <= 1) plan.target.width = 1;
    if (plan.target.height <= 1) plan.target.height = 1;
  }
}

Compositor::SourceOverlays Compositor::source_overlays(const CompositorInput& input, const TilePlan& plan,
                                                       WidgetRenderer& renderer) {
  const CompositorSourceSlot& source = *plan.source;
  const ndi::ProcessedVideoFrame& frame = *plan.picture;
  SourceOverlays out;
  out.channels = source.channels ? source.channels->load(std::memory_order_relaxed) : 0;
  if (source.tally) {
    // try_load can give nothing; tally then stays 0, which below counts as no tally.
    if (auto value = source.tally->try_load()) out.tally = static_cast<std::uint8_t>(*value);
  }
  if (input.show_audio && out.channels > 0 && copy_levels(source.meter, levels_)) {
    // The levels are copied into the overlay's own array, capped at its size, because the next box
    // overwrites levels_.
    out.level_count = std::min(levels_.size(), out.levels.size());
    std::copy_n(levels_.begin(), out.level_count, out.levels.begin());
  }
  // With no label, no lit tally and no levels, draws stays false and nothing is drawn over the
  // tile.
  if (!input.show_names && !(input.show_tally && out.tally != 0) && out.level_count == 0) return out;

  if (input.show_names) {
    if (auto it = input.source_captions.find(source.name); it != input.source_captions.end()) {
      // A configured caption template is expanded with this viewer's index, its tally and the
      // frame's size; otherwise the label is just the source name.
      out.caption = resolve_caption(it->second, plan.viewer_index, source.name, static_cast<ndi::TallyState>(out.tally),
                                    Resolution{static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)},
                                    source.fps);
    } else {
      out.caption = source.name;
    }
  }
  out.style = SourceTileOverlays{input.show_names, input.show_tally, input.show_audio, input.framed,
                                 input.meter_orange_db, input.meter_red_db};
  out.font = input.show_names ? renderer.font() : nullptr;
  out.draws = true;
  return out;
}

void Compositor::draw_source_overlays(const TilePlan& plan, CanvasView canvas) {
  const SourceOverlays& o = plan.overlays;
  if (!o.draws) return;
  // Overlays use the whole tile rather than the target, so the label bar and meters fall around
  // the shrunk picture.
  o.style.draw(TileOverlay{canvas, plan.tile.x, plan.tile.y, plan.tile.width, plan.tile.height}, o.tally, o.caption,
               o.channels, std::span<const float>(o.levels.data(), o.level_count), o.font);
}

bool Compositor::unchanged(const TilePlan& plan, const std::optional<DrawnTile>& drawn) {
  if (!drawn || (!plan.picture && plan.source == nullptr)) return false;
  // Pictures are compared by identity, so a new source frame or a freshly rendered widget always
  // redraws the tile. Overlays matter only for source tiles.
  return drawn->tile == plan.tile && drawn->target == plan.target && drawn->picture == plan.picture &&
         drawn->has_source == (plan.source != nullptr) && (plan.source == nullptr || drawn->overlays == plan.overlays);
}

void Compositor::plan_widget_tile(const CompositorBridgeSlot& slot, const config::ViewerBox& box,
                                  std::size_t box_index, TilePlan& plan, WidgetRenderer& renderer,
                                  std::map<std::string, WidgetFrameEntry>& cache, Clock::time_point now) {
  const auto w = static_cast<std::uint32_t>(plan.tile.width), h = static_cast<std::uint32_t>(plan.tile.height);
  // The key includes the box index and the tile size, so a resized tile renders a new entry
  // instead of reusing one of the wrong size.
  const std::string key = "widget::" + slot.layout_key + "::" + std::to_string(box_index) + "::" +
                          std::to_string(w) + "x" + std::to_string(h);
  const bool audio_bars = box.viewer_type == config::ViewerType::AudioBars;
  std::optional<std::span<const float>> levels;
  // The span points into levels_, which the next copy_levels call overwrites; render_widget below
  // reads it before that happens.
  if (audio_bars && slot.meter && copy_levels(slot.meter, levels_)) levels = std::span<const float>(levels_);
  WidgetSignature signature = WidgetSignature::from_viewer_box(box);

  auto it = cache.find(key);
  // A cached picture is reused only when the box's settings are unchanged and
  // widget_picture_reusable accepts when, and for which wall time, it was drawn.
  if (it != cache.end() && it->second.signature == signature &&
      widget_picture_reusable(box.viewer_type, it->second.rendered_at, it->second.drawn_for, now, wall_)) {
    it->second.last_used = now;
    plan.picture = it->second.frame;
    return;
  }
  if (!clock_context_) {
    // There is one clock context per tick, taken at the first render and pinned to this tick's
    // wall time so every widget shows the same moment.
    clock_context_ = config::ClockContext::current();
    clock_context_->now = wall_;
  }
  if (ndi::SharedVideoFrame rendered = renderer.render_widget(box, w, h, levels, *clock_context_)) {
    WidgetFrameEntry& entry = cache[key];
    entry.frame = rendered;
    entry.signature = std::move(signature);
    entry.rendered_at = now;
    entry.drawn_for = wall_;
    entry.last_used = now;
    plan.picture = std::move(rendered);
  } else if (it != cache.end()) {
    it->second.last_used = now;
    plan.picture = it->second.frame;
  }
}

}  // namespace ovrex::output
