#pragma once
// A scalable font for drawing text into program pictures, with the caches that keep steady text
// cheap: each glyph's outline and advance (unscaled, loaded once) and each glyph's coverage grid
// per size and sub-pixel offset.
//
// Threading: a Font is used by one thread at a time (the thread of the renderer that owns it);
// it has no lock of its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace ovrex::output {

// Sub-pixel positions are kept to 1/64 pixel: the grid the rasteriser works on.
inline constexpr int kSubpixelSteps = 64;

// Splits a text position into a whole pixel and 1/64 steps to its right (or below). False for a
// position that is not finite or lies far outside any picture (skipped before integer maths).
bool split_position(float v, std::int64_t& whole, int& steps);

// One glyph's coverage over its pixel bounds: `cells` holds width x rows values, 0 (empty) to
// 255 (fully covered), row by row from the top. The grid's top-left pixel lies `left` columns
// right of and `top` rows below the whole-pixel origin it was rendered for.
struct GlyphCoverage {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> cells;
};

class Font {
 public:
  // Parses TrueType/OpenType bytes (face 0).
  static Result<std::shared_ptr<Font>> from_bytes(std::string bytes);
  // Reads a font file (regular files only, size-capped) and parses it.
  static Result<std::shared_ptr<Font>> load_file(const std::filesystem::path& path);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Unscaled vertical metrics in font units; descent is negative below the baseline.
  float ascent() const { return ascent_; }
  float descent() const { return descent_; }

  // The glyph of a character; 0 when the font has none.
  std::uint16_t glyph_id(char32_t c) const;
  // Unscaled horizontal advance of a glyph in font units.
  float advance(std::uint16_t glyph);
  // Whether the glyph has an outline (a blank has none).
  bool has_outline(std::uint16_t glyph);

  // The coverage of `glyph` with its outline scaled by (scale_x, scale_y) / (ascent - descent)
  // and its origin `subpixel_x` / 64 pixel right of and `subpixel_y` / 64 pixel below a whole
  // pixel (both 0 to 63). Null when the glyph has no outline. Cached: the same arguments give
  // the same grid without rasterising again. The pointer stays valid until the next call.
  const GlyphCoverage* coverage(std::uint16_t glyph, float scale_x, float scale_y, int subpixel_x, int subpixel_y);

  // For measurements: forget every cached coverage grid (outlines stay).
  void clear_coverage_cache() { coverage_cache_.clear(); }
  std::size_t coverage_cache_size() const { return coverage_cache_.size(); }

 private:
  struct Impl;
  struct Outline {
    bool loaded = false;
    float advance = 0;
    int flags = 0;
    std::vector<long> xs, ys;  // points in font units
    std::vector<char> tags;
    std::vector<short> contours;
  };
  struct CoverageKey {
    std::uint32_t scale_x_bits;
    std::uint32_t scale_y_bits;
    std::uint16_t glyph;
    std::uint8_t subpixel_x;
    std::uint8_t subpixel_y;
    bool operator==(const CoverageKey&) const = default;
  };
  struct CoverageKeyHash {
    std::size_t operator()(const CoverageKey& k) const;
  };
  // An upper bound on cached grids; the cache starts again empty when it is reached.
  static constexpr std::size_t kMaxCachedGrids = 8192;

  explicit Font(std::unique_ptr<Impl> impl);
  Outline& outline(std::uint16_t glyph);

  std::unique_ptr<Impl> impl_;
  float ascent_ = 0;
  float descent_ = 0;
  std::unordered_map<std::uint16_t, Outline> outlines_;
  std::unordered_map<CoverageKey, GlyphCoverage, CoverageKeyHash> coverage_cache_;
};

// Where the program's text font (DejaVu Sans) is looked for, in order: the system font
// directory, then the copy in the assets next to the executable.
std::vector<std::filesystem::path> default_font_paths();

// The first of `candidates` that can be read and parsed; the last error when none can.
Result<std::shared_ptr<Font>> load_first_font(const std::vector<std::filesystem::path>& candidates);

}  // namespace ovrex::output
