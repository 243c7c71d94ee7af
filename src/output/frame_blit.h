#pragma once
// Nearest-neighbour scaling of a picture into a rectangle of a 16-bit RGBA canvas: no filtering,
// no blending, the four samples of the chosen source pixel copied as they are. Rows run on the
// worker pool.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ovrex::output {

// A canvas being composed: width * height pixels, 4 samples each, rows without gaps.
struct CanvasView {
  std::span<std::uint16_t> samples;
  std::size_t width = 0;
  std::size_t height = 0;
};

// Reused between blits so that steady composition does not allocate.
struct BlitScratch {
  std::vector<std::uint32_t> source_columns;  // per destination column: source pixel column
};

// Scales the sw x sh picture `source` into the rectangle (rx, ry, rw, rh) of the canvas: canvas
// row r takes source row floor((r - ry) * sh / rh) and column c source column
// floor((c - rx) * sw / rw). Only the part of the rectangle inside the canvas is written, and
// only pixels that lie inside the source's samples. Nothing for an empty source or rectangle.
// `parallel` lets the rows run on the worker pool.
void scaled_blit(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                 std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh, BlitScratch& scratch,
                 bool parallel = true);

// Sets every sample of the canvas to 0 (on the worker pool when `parallel`).
void clear_canvas(CanvasView canvas, bool parallel = true);

}  // namespace ovrex::output
