/*
 * Loads a scalable font with FreeType and turns its glyphs into 8-bit coverage grids for text
 * drawing. The private Impl holds the font bytes, the library and the face together for the font's
 * whole life. Each glyph's unscaled outline and advance are copied once into a per-glyph cache.
 * coverage scales those points to 1/64 pixel units and shifts them by the sub-pixel origin. It
 * then renders a grey bitmap, cached per glyph, scale and offset. load_first_font tries candidate
 * paths in turn, and split_position turns a float position into the whole pixel and step that
 * coverage expects.
 */
#include "output/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/fs.h"
#include "common/host.h"

namespace ovrex::output {

namespace {

// Passed to read_file as its cap, so files larger than 32 MiB are not read.
constexpr std::size_t kFontFileMaxBytes = 32u * 1024u * 1024u;

// Appends FreeType's numeric code to the message, as in "Failed to parse the font (FreeType error
// N)".
std::string freetype_error(const char* what, FT_Error error) {
  return std::string(what) + " (FreeType error " + std::to_string(error) + ")";
}

}  // namespace

// bytes must outlive the face: FT_New_Memory_Face reads from the caller's buffer instead of
// copying it.
struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string bytes;  // the face reads from these for its whole life

  // The face is released before the library that created it; a null pointer marks a step that
  // never succeeded.
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// from_bytes has already checked that the face exists and that ascender minus descender is
// positive.
Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  ascent_ = static_cast<float>(impl_->face->ascender);
  descent_ = static_cast<float>(impl_->face->descender);
}

Font::~Font() = default;

Result<std::shared_ptr<Font>> Font::from_bytes(std::string bytes) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  if (FT_Error e = FT_Init_FreeType(&impl->library); e != 0) {
    // Reset so the destructor does not release a library that was never made.
    impl->library = nullptr;
    return make_error(freetype_error("Failed to start the font rasteriser", e));
  }
  if (FT_Error e = FT_New_Memory_Face(impl->library, reinterpret_cast<const FT_Byte*>(impl->bytes.data()),
                                      static_cast<FT_Long>(impl->bytes.size()), 0, &impl->face);
      e != 0) {
    // Reset so the destructor does not call FT_Done_Face on a face that was never made.
    impl->face = nullptr;
    return make_error(freetype_error("Failed to parse the font", e));
  }
  // Bitmap-only faces are refused, and so are faces with no height, because coverage divides by
  // ascent minus descent.
  if (!FT_IS_SCALABLE(impl->face) || impl->face->ascender - impl->face->descender <= 0) {
    return make_error("Failed to parse the font: not a scalable font");
  }
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<Font>(new Font(std::move(impl)));
}

Result<std::shared_ptr<Font>> Font::load_file(const std::filesystem::path& path) {
  auto bytes = read_file(path, kFontFileMaxBytes);
  if (!bytes) return make_error(bytes.error());
  // A read that succeeds but yields no value is reported as a missing font.
  if (!bytes->has_value()) return make_error("Font not found: " + path.string());
  return from_bytes(std::move(**bytes));
}

std::uint16_t Font::glyph_id(char32_t c) const {
  const FT_UInt id = FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(c));
  // Glyph ids that do not fit in 16 bits are treated as missing.
  return id > 0xFFFF ? 0 : static_cast<std::uint16_t>(id);
}

// loaded is set before loading, so a glyph that fails to load is not tried again. Such a glyph
// keeps a zero advance and no points.
Font::Outline& Font::outline(std::uint16_t glyph) {
  Outline& o = outlines_[glyph];
  if (o.loaded) return o;
  o.loaded = true;
  FT_Face face = impl_->face;
  // Unscaled and unhinted, so the points stay in font units and any size can be derived from them
  // later.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return o;
  FT_GlyphSlot slot = face->glyph;
  o.advance = static_cast<float>(slot->advance.x);
  // A non-outline glyph keeps its advance but no points, so has_outline reports false for it.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return o;
  const FT_Outline& src = slot->outline;
  // The outline rebuilt in coverage points into local vectors, so it must not carry the flag
  // marking its arrays as FreeType's own.
  o.flags = src.flags & ~FT_OUTLINE_OWNER;
  o.xs.resize(src.n_points);
  o.ys.resize(src.n_points);
  o.tags.assign(src.tags, src.tags + src.n_points);
  o.contours.assign(src.contours, src.contours + src.n_contours);
  for (int i = 0; i < src.n_points; ++i) {
    o.xs[i] = src.points[i].x;
    o.ys[i] = src.points[i].y;
  }
  return o;
}

float Font::advance(std::uint16_t glyph) { return outline(glyph).advance; }

bool Font::has_outline(std::uint16_t glyph) {
  const Outline& o = outline(glyph);
  return !o.xs.empty() && !o.contours.empty();
}

// Packs the glyph and sub-pixel offsets as glyph<<16 | x<<8 | y and mixes them with the scale
// bits. The multiplications and xor-shifts spread nearby keys across buckets.
std::size_t Font::CoverageKeyHash::operator()(const CoverageKey& k) const {
  std::uint64_t h = (static_cast<std::uint64_t>(k.scale_x_bits) << 32) ^ k.scale_y_bits;
  h ^= (static_cast<std::uint64_t>(k.glyph) << 16 | static_cast<std::uint64_t>(k.subpixel_x) << 8 | k.subpixel_y) *
       0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

const GlyphCoverage* Font::coverage(std::uint16_t glyph, float scale_x, float scale_y, int subpixel_x,
                                    int subpixel_y) {
  if (!has_outline(glyph)) return nullptr;
  // Beyond this size a glyph is larger than any picture; not a number is no size at all.
  constexpr float kMaxScale = 65536.0f;
  // The negated form also rejects NaN, since every comparison with NaN is false.
  if (!(scale_x > 0.0f && scale_x <= kMaxScale && scale_y > 0.0f && scale_y <= kMaxScale)) return nullptr;
  subpixel_x = std::clamp(subpixel_x, 0, kSubpixelSteps - 1);
  subpixel_y = std::clamp(subpixel_y, 0, kSubpixelSteps - 1);
  // Scales are keyed by their exact bit patterns, so values that differ in the last bit get
  // separate entries.
  const CoverageKey key{std::bit_cast<std::uint32_t>(scale_x), std::bit_cast<std::uint32_t>(scale_y), glyph,
                        static_cast<std::uint8_t>(subpixel_x), static_cast<std::uint8_t>(subpixel_y)};
  if (auto it = coverage_cache_.find(key); it != coverage_cache_.end()) return &it->second;
  // When the cache is full it is dropped whole rather than trimmed, which also invalidates every
  // pointer returned earlier.
  if (coverage_cache_.size() >= kMaxCachedGrids) coverage_cache_.clear();

  const Outline& o = outline(glyph);
  const double units = static_cast<double>(ascent_) - descent_;
  // kx maps font units to 1/64 pixel. Example: ascent 1900 and descent -500 give 2400 units;
  // scale_x 24 then gives kx = 24/2400*64 = 0.64, so x 1000 lands at 640, i.e. 10 pixels.
  const double kx = scale_x / units * kSubpixelSteps;
  const double ky = scale_y / units * kSubpixelSteps;
  const std::size_t n = o.xs.size();
  // Points in 1/64 pixel, y growing upwards; the origin sits (subpixel_x, subpixel_y)/64 to the
  // right of and below a whole pixel, so below means a lower y here.
  std::vector<FT_Vector> points(n);
  FT_Pos x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // x grows rightwards, so the offset is added; y grows upwards, so moving the origin below
    // subtracts.
    points[i].x = static_cast<FT_Pos>(std::lround(o.xs[i] * kx)) + subpixel_x;
    points[i].y = static_cast<FT_Pos>(std::lround(o.ys[i] * ky)) - subpixel_y;
  }
  // Copies are made because FT_Outline takes non-const arrays, and the cached outline must stay as
  // loaded.
  std::vector<char> tags = o.tags;
  std::vector<short> contours = o.contours;
  FT_Outline outline{};
  outline.n_points = static_cast<short>(n);
  outline.n_contours = static_cast<short>(contours.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  outline.flags = o.flags;
  FT_BBox box;
  // The control box includes off-curve control points, so the grid can be slightly larger than the
  // inked area.
  FT_Outline_Get_CBox(&outline, &box);
  // Floor of the minimums and ceiling of the maximums, written out because integer division
  // truncates toward zero. For example, xMin -65 gives -2 and xMax 65 gives 2.
  x_min = box.xMin >= 0 ? box.xMin / 64 : -((-box.xMin + 63) / 64);
  y_min = box.yMin >= 0 ? box.yMin / 64 : -((-box.yMin + 63) / 64);
  x_max = box.xMax >= 0 ? (box.xMax + 63) / 64 : -(-box.xMax / 64);
  y_max = box.yMax >= 0 ? (box.yMax + 63) / 64 : -(-box.yMax / 64);

  GlyphCoverage grid;
  grid.left = static_cast<int>(x_min);
  // top counts rows downward, while y_max counts pixels above the origin, hence the sign flip.
  grid.top = static_cast<int>(-y_max);
  grid.width = static_cast<int>(x_max - x_min);
  grid.rows = static_cast<int>(y_max - y_min);
  // An empty grid, or one wider or taller than 16384, becomes an empty GlyphCoverage. That empty
  // grid is cached like any other.
  if (grid.width > 0 && grid.rows > 0 && grid.width <= 16384 && grid.rows <= 16384) {
    // Moves the box's bottom-left corner to the bitmap origin so the whole outline lands inside
    // the bitmap.
    FT_Outline_Translate(&outline, -x_min * 64, -y_min * 64);
    grid.cells.assign(static_cast<std::size_t>(grid.width) * grid.rows, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(grid.rows);
    bitmap.width = static_cast<unsigned>(grid.width);
    // A positive pitch makes FreeType write the first buffer row as the top row, matching the
    // cells order.
    bitmap.pitch = grid.width;
    bitmap.buffer = grid.cells.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    // A render failure leaves an empty grid instead of a partly drawn one.
    if (FT_Outline_Get_Bitmap(impl_->library, &outline, &bitmap) != 0) grid = GlyphCoverage{};
  } else {
    grid = GlyphCoverage{};
  }
  // The pointer stays valid while the map grows, since emplace never moves existing elements; a
  // full-cache clear drops it.
  return &coverage_cache_.emplace(key, std::move(grid)).first->second;
}

std::vector<std::filesystem::path> default_font_paths() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", executable_dir() / "assets" / "fonts" / "DejaVuSans.ttf"};
}

Result<std::shared_ptr<Font>> load_first_font(const std::vector<std::filesystem::path>& candidates) {
  // Returned only when the candidate list is empty.
  std::string last_error = "No font file to try";
  for (const auto& path : candidates) {
    auto font = Font::load_file(path);
    if (font) return font;
    last_error = font.error();
  }
  return make_error(last_error);
}


bool split_position(float v, std::int64_t& whole, int& steps) {
  constexpr float kFarAway = 1.0e8f;
  // Positions beyond 1e8 are refused before the cast to int64_t, and so is any value that is not
  // finite.
  if (!std::isfinite(v) || std::fabs(v) > kFarAway) return false;
  const float f = std::floor(v);
  whole = static_cast<std::int64_t>(f);
  // Rounding can reach 64. For example, v = 2.999 gives 0.999*64 = 63.94, rounded to 64, which
  // carries into whole = 3 with steps = 0.
  steps = static_cast<int>(std::lround((v - f) * kSubpixelSteps));
  if (steps >= kSubpixelSteps) {
    whole += 1;
    steps = 0;
  }
  return true;
}

}  // namespace ovrex::output
