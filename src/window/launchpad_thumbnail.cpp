/*
 * Builds the overview's card thumbnails as 8-bit RGBA pictures of a fixed size. A thumbnail is
 * taken whole from the launchpad's output preview when that can be locked; otherwise it is
 * composed box by box from the layout. In composing, each box's picture (a source's newest frame,
 * its offline slate, or a widget picture) is fitted into the box keeping its aspect ratio. Pixels
 * no picture covers are zeroed, and the pictures are then copied in layout order, so later boxes
 * overwrite earlier ones where they overlap. thumbnail_signature hashes what shapes a composition,
 * thumbnail_reusable weighs it against an entry's size and age, and release_stale_thumbnails frees
 * textures of launchpads no longer stored.
 */
#include "window/launchpad_thumbnail.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "core/source_offline.h"
#include "window/narrow.h"

namespace ovrex::window {
namespace {

// FNV-1a over the bytes given, with lengths and presence marks so that neighbouring fields
// cannot run into each other.
struct Hasher {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ull;
    }
  }
  // Hashes the value's bytes as they lie in memory, so signatures compare only within one
  // machine's byte order.
  void u64(std::uint64_t v) { bytes(&v, sizeof v); }
  // Hashes the bit pattern, so 0.0 and -0.0 give different signatures.
  void f32(float v) { u64(std::bit_cast<std::uint32_t>(v)); }
  // The length goes first, so "ab" followed by "c" hashes differently from "a" followed by "bc".
  void text(const std::string& s) {
    u64(s.size());
    bytes(s.data(), s.size());
  }
  template <class T, class F>
  void optional(const std::optional<T>& v, F&& f) {
    // The presence mark separates an empty optional from a present value that hashes no bytes.
    u64(v.has_value() ? 1 : 0);
    if (v) f(*v);
  }
};

// std::llround rounds halves away from zero.
std::int64_t rnd_px(double v) { return static_cast<std::int64_t>(std::llround(v)); }

// Where a w x h picture lands when fitted into (x, y, rw, rh) keeping its aspect ratio, centred.
struct Fit {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
};
Fit fit_into(std::size_t w, std::size_t h, std::int64_t x, std::int64_t y, std::int64_t rw, std::int64_t rh) {
  // The smaller of the two ratios, so the picture fits both ways. For example, 1280x720 fitted
  // into 320x240 gives scale 0.25: 320x180 placed 30 rows down.
  const double scale = std::min(static_cast<double>(rw) / static_cast<double>(w), static_cast<double>(rh) / static_cast<double>(h));
  Fit f;
  // At least one pixel each way, so blit_8bit's divisions by at.w and at.h never divide by zero.
  f.w = std::max<std::int64_t>(rnd_px(static_cast<double>(w) * scale), 1);
  f.h = std::max<std::int64_t>(rnd_px(static_cast<double>(h) * scale), 1);
  f.x = x + (rw - f.w) / 2;
  f.y = y + (rh - f.h) / 2;
  return f;
}

// One picture scaled (nearest neighbour) into a rectangle of the 8-bit canvas, each 16-bit
// sample shifted right by 2 on the way.
struct Placement {
  ndi::SharedVideoFrame picture;
  Fit at;
  std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;  // canvas columns and rows written
};

bool usable(const ndi::SharedVideoFrame& p) {
  // The data must hold four samples for every pixel of the stated size.
  return p && p->width != 0 && p->height != 0 && p->data.size() >= p->width * p->height * 4;
}

void blit_8bit(const Placement& place, std::vector<std::uint32_t>& columns, std::uint8_t* canvas) {
  const ndi::ProcessedVideoFrame& src = *place.picture;
  const std::int64_t width = place.c1 - place.c0;
  // Each canvas column c takes source column (c - at.x) * src.width / at.w. For example, with at.x
  // 10, at.w 100 and a source 400 wide, column 10 reads 0 and column 35 reads 100. Left-clipped
  // columns keep their true position.
  columns.resize(static_cast<std::size_t>(width));
  for (std::int64_t c = place.c0; c < place.c1; ++c) {
    columns[static_cast<std::size_t>(c - place.c0)] =
        static_cast<std::uint32_t>((c - place.at.x) * static_cast<std::int64_t>(src.width) / place.at.w);
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  auto source_row = [&](std::int64_t r) {
    return static_cast<std::size_t>((r - place.at.y) * static_cast<std::int64_t>(src.height) / place.at.h);
  };
  // The largest size_t, which no source row matches, so the first row is always converted.
  std::size_t previous = static_cast<std::size_t>(-1);
  for (std::int64_t r = place.r0; r < place.r1; ++r) {
    const std::size_t sr = source_row(r);
    // Row r of the canvas at column c0, four bytes per pixel.
    std::uint8_t* out = canvas + (static_cast<std::size_t>(r) * kThumbnailWidth + static_cast<std::size_t>(place.c0)) * 4;
    // A match happens only after a row of this placement has been written, so the row above lies
    // inside the same columns.
    if (sr == previous) {
      // An enlarged picture: the same source row gives the same pixels as the row above.
      std::memcpy(out, out - kThumbnailWidth * 4, row_bytes);
      continue;
    }
    previous = sr;
    // Converts the source row's picked columns into `width` canvas pixels.
    narrow_10_to_8_pick(src.data.data() + sr * src.width * 4, columns.data(), out, static_cast<std::size_t>(width));
  }
}

// Zeroes every canvas pixel that no placement covers (placements overwrite what they cover).
void clear_uncovered(const std::vector<Placement>& placements, std::uint8_t* canvas) {
  // For each canvas row, the column spans of the placements covering it are sorted by start. The
  // gaps before each span and after the furthest end are zeroed. For example, on a row 320 wide
  // with spans [10,100) and [50,200), columns 0–9 and 200–319 are cleared.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (std::size_t r = 0; r < kThumbnailHeight; ++r) {
    spans.clear();
    for (const Placement& p : placements) {
      if (static_cast<std::int64_t>(r) >= p.r0 && static_cast<std::int64_t>(r) < p.r1) spans.emplace_back(p.c0, p.c1);
    }
    std::sort(spans.begin(), spans.end());
    std::uint8_t* row = canvas + r * kThumbnailWidth * 4;
    std::int64_t x = 0;
    for (const auto& [a, b] : spans) {
      if (a > x) std::memset(row + x * 4, 0, static_cast<std::size_t>(a - x) * 4);
      x = std::max(x, b);
    }
    if (x < static_cast<std::int64_t>(kThumbnailWidth)) {
      std::memset(row + x * 4, 0, (kThumbnailWidth - static_cast<std::size_t>(x)) * 4);
    }
  }
}

bool from_preview(const output::SharedPreview& preview, std::vector<std::uint8_t>& rgba) {
  if (!preview) return false;
  // try_lock does not wait. A busy, poisoned or wrongly sized preview returns false, and the
  // thumbnail is composed instead.
  auto guard = preview->try_lock();
  if (!guard || guard->poisoned()) return false;
  const std::vector<std::uint16_t>& samples = **guard;
  if (samples.size() != kThumbnailSamples) return false;
  narrow_10_to_8_streaming(samples.data(), rgba.data(), kThumbnailSamples);
  return true;
}

// The picture of a source box: the offline slate once the source has had no frame for 5 s,
// else its newest frame.
ndi::SharedVideoFrame source_picture(const config::ViewerBox& box, const config::MultiviewerLaunchpad& launchpad,
                                     const ThumbnailInputs& inputs, Clock::time_point now, std::uint32_t bw,
                                     std::uint32_t bh) {
  // Viewer numbers count from 1; a 0 is treated as the first viewer.
  const std::size_t i = box.viewer_number == 0 ? 0 : static_cast<std::size_t>(box.viewer_number - 1);
  // A box with no assigned source gets no picture, so it is skipped and left black.
  if (i >= launchpad.quadrant_sources.size() || !launchpad.quadrant_sources[i]) return nullptr;
  const std::string& name = *launchpad.quadrant_sources[i];
  if (!inputs.output_sources) return nullptr;
  auto it = std::find_if(inputs.output_sources->begin(), inputs.output_sources->end(),
                         [&](const core::OutputSource& s) { return s.name == name; });
  if (it == inputs.output_sources->end()) return nullptr;
  // The receiver's own last-frame time wins; the offline_since map fills in only when that time is
  // missing.
  std::optional<Clock::time_point> since = it->viewer.last_frame_at;
  if (!since && inputs.offline_since) {
    if (auto off = inputs.offline_since->find(name); off != inputs.offline_since->end()) since = off->second;
  }
  // Missing times and a clock reading before the last frame count as fresh.
  if (core::offline_after(since, now)) {
    // The slate is rendered at the box's size.
    return inputs.slate ? inputs.slate(bw, bh) : nullptr;
  }
  return it->viewer.display_frame;
}

}  // namespace

std::string thumbnail_texture_name(const std::string& launchpad) { return "launchpad_thumb_" + launchpad; }

std::uint64_t thumbnail_signature(const config::CustomLayout& layout, const config::MultiviewerLaunchpad& launchpad) {
  Hasher h;
  h.text(layout.name);
  h.u64(kThumbnailWidth);
  h.u64(kThumbnailHeight);
  // Every list is preceded by its count, so items cannot slide from one list into the next.
  h.u64(launchpad.quadrant_sources.size());
  for (const auto& source : launchpad.quadrant_sources) h.optional(source, [&](const std::string& s) { h.text(s); });
  h.u64(layout.boxes.size());
  for (const config::ViewerBox& b : layout.boxes) {
    h.u64(static_cast<std::uint64_t>(b.viewer_type));
    h.f32(b.x);
    h.f32(b.y);
    h.f32(b.width);
    h.f32(b.height);
    h.u64(b.viewer_number);
    h.optional(b.clock_letter, [&](char32_t c) { h.u64(c); });
    h.optional(b.timezone, [&](const std::string& s) { h.text(s); });
    h.optional(b.clock_color, [&](const config::Rgba& c) { h.bytes(c.data(), c.size()); });
    h.u64(static_cast<std::uint64_t>(b.clock_size));
    h.u64(static_cast<std::uint64_t>(b.tz_label_mode));
    h.u64(static_cast<std::uint64_t>(b.tz_offset_mode));
    h.u64(b.show_tz_label ? 1 : 0);
    h.u64(static_cast<std::uint64_t>(b.date_format));
    h.optional(b.font_scale, [&](float f) { h.f32(f); });
    h.optional(b.logo_path, [&](const std::string& s) { h.text(s); });
  }
  return h.h;
}

bool thumbnail_reusable(const LaunchpadThumbnailEntry& entry, std::uint64_t signature, Clock::time_point now) {
  if (entry.width != kThumbnailWidth || entry.height != kThumbnailHeight || entry.signature != signature) return false;
  // Reusable only at the current size with an equal signature and while younger than
  // kThumbnailRefresh. A clock reading before rendered_at also counts as fresh.
  return now < entry.rendered_at || now - entry.rendered_at < kThumbnailRefresh;
}

ThumbnailOrigin compose_thumbnail(const config::CustomLayout& layout, const config::MultiviewerLaunchpad& launchpad,
                                  const ThumbnailInputs& inputs, Clock::time_point now, std::vector<std::uint8_t>& rgba) {
  // The shared buffer is sized here, so callers may pass it empty.
  rgba.resize(kThumbnailSamples);
  // A usable preview replaces the whole composition.
  if (from_preview(inputs.preview, rgba)) return ThumbnailOrigin::Preview;

  std::vector<Placement> placements;
  placements.reserve(layout.boxes.size());
  for (std::size_t k = 0; k < layout.boxes.size(); ++k) {
    const config::ViewerBox& box = layout.boxes[k];
    // A box with a value that is not a number (a damaged layout) has no place on the canvas.
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height)) {
      continue;
    }
    // Scaled to canvas pixels with at most eight canvas widths, rounded, less a 2-pixel margin on
    // each side. For example, a box half the canvas wide gets half its width minus 4.
    const double bw = static_cast<double>(rnd_px(std::clamp<double>(box.width, -8.0, 8.0) * kThumbnailWidth)) - 4;
    const double bh = static_cast<double>(rnd_px(std::clamp<double>(box.height, -8.0, 8.0) * kThumbnailHeight)) - 4;
    // Boxes with a non-positive size after the margins are skipped.
    if (!(bw > 0 && bh > 0)) continue;
    // Bounded so that absurd coordinates cannot overflow the arithmetic below.
    const auto w = static_cast<std::uint32_t>(std::min(bw, 8192.0));  // bounded, like the position below
    const auto h = static_cast<std::uint32_t>(std::min(bh, 8192.0));
    // The position is clamped to four canvas sizes either way before scaling.
    const std::int64_t bx = rnd_px(std::clamp<double>(box.x, -4.0, 4.0) * kThumbnailWidth);
    const std::int64_t by = rnd_px(std::clamp<double>(box.y, -4.0, 4.0) * kThumbnailHeight);

    ndi::SharedVideoFrame picture;
    // Source boxes show their source; other box types get a widget picture only when the widget
    // callback is set.
    if (box.viewer_type == config::ViewerType::NdiSource) {
      picture = source_picture(box, launchpad, inputs, now, w, h);
    } else if (inputs.widget) {
      // Layout name, box index and size together keep each box's cached widget picture apart.
      const std::string key = "widget::" + layout.name + "::" + std::to_string(k) + "::" + std::to_string(w) + "x" +
                              std::to_string(h);
      picture = inputs.widget(key, box, w, h);
    }
    if (!usable(picture)) continue;
    Placement p;
    p.picture = std::move(picture);
    // Offset by 2 to match the margin taken off the size.
    p.at = fit_into(p.picture->width, p.picture->height, bx + 2, by + 2, w, h);
    // Clipped to the canvas; a placement left with no columns or rows is dropped.
    p.c0 = std::max<std::int64_t>(p.at.x, 0);
    p.c1 = std::min<std::int64_t>(p.at.x + p.at.w, kThumbnailWidth);
    p.r0 = std::max<std::int64_t>(p.at.y, 0);
    p.r1 = std::min<std::int64_t>(p.at.y + p.at.h, kThumbnailHeight);
    if (p.c0 >= p.c1 || p.r0 >= p.r1) continue;
    placements.push_back(std::move(p));
  }
  // Zeroing comes first: zeroing after the blits would wipe pictures, and skipping it would leave
  // the previous card's pixels in the shared buffer.
  clear_uncovered(placements, rgba.data());
  std::vector<std::uint32_t> columns;
  for (const Placement& p : placements) blit_8bit(p, columns, rgba.data());
  // Reported as composed even when no box placed a picture and the canvas is all black.
  return ThumbnailOrigin::Composed;
}

std::optional<ThumbnailQuad> thumbnail_quad(const config::ViewerBox& box, float left, float top, float width,
                                            float height) {
  // The screen rectangle of a box in a thumbnail drawn at (left, top, width, height), inset by one
  // point on each side, with texture coordinates equal to the box's fractions. For example, a box
  // at x 0.5 and width 0.5 in a thumbnail 200 wide at left 0 spans x 101 to 199.
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height)) {
    return std::nullopt;
  }
  ThumbnailQuad q;
  q.x0 = left + box.x * width + 1;
  q.x1 = left + box.x * width + box.width * width - 1;
  q.y0 = top + box.y * height + 1;
  q.y1 = top + box.y * height + box.height * height - 1;
  // Null when the inset leaves no width or height.
  if (!(q.x1 - q.x0 > 0) || !(q.y1 - q.y0 > 0)) return std::nullopt;
  q.u0 = box.x;
  q.v0 = box.y;
  q.u1 = box.x + box.width;
  q.v1 = box.y + box.height;
  return q;
}

void release_stale_thumbnails(LaunchpadThumbnails& thumbnails, const std::vector<config::MultiviewerLaunchpad>& stored,
                              framework::TextureRegistry& textures) {
  std::set<std::string> names;
  for (const config::MultiviewerLaunchpad& pad : stored) names.insert(pad.name);
  for (auto it = thumbnails.begin(); it != thumbnails.end();) {
    if (names.count(it->first) != 0) {
      ++it;
      continue;
    }
    textures.release(it->second.texture_name);
    // erase returns the next iterator, so the walk continues without invalidation.
    it = thumbnails.erase(it);
  }
}

}  // namespace ovrex::window
