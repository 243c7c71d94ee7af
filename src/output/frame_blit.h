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

// A rectangle on the canvas, in pixels; it may reach past the canvas.
struct TileRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const TileRect&) const = default;
};

// One scaled copy (see scaled_blit) prepared for row-by-row work: the canvas rows and columns
// it writes and the source column of each written column. Rows are independent.
struct BlitJob {
  // False when no part of the rectangle lies inside the canvas or the source is empty.
  bool prepare(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
               std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh);
  // Writes canvas row r (r0 <= r < r1).
  void row(CanvasView canvas, std::int64_t r) const;

  const std::uint16_t* source = nullptr;
  std::size_t source_pixels = 0;
  std::size_t sw = 0;
  std::int64_t sh = 0;
  std::int64_t ry = 0, rh = 0;
  std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;  // the canvas columns and rows written
  std::size_t step = 0;               // when the source is a whole multiple of the rectangle wide:
                                      // columns[i] = columns[0] + step * i (1: a plain copy)
  std::vector<std::uint32_t> columns;  // source column of canvas column c0 + i (rising)
};

// Reused between blits so that steady composition does not allocate.
struct BlitScratch {
  BlitJob job;
};

// Scales the sw x sh picture `source` into the rectangle (rx, ry, rw, rh) of the canvas: canvas
// row r takes source row floor((r - ry) * sh / rh) and column c source column
// floor((c - rx) * sw / rw). Only the part of the rectangle inside the canvas is written, and
// only pixels that lie inside the source's samples. Nothing for an empty source or rectangle.
// `parallel` lets the rows run on the worker pool.
void scaled_blit(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                 std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh, BlitScratch& scratch,
                 bool parallel = true);

// The same result written pixel by pixel, the plain definition the row kernels are held to.
void scaled_blit_reference(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                           std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh);

// Sets every sample of the canvas to 0 (on the worker pool when `parallel`).
void clear_canvas(CanvasView canvas, bool parallel = true);
// Clears what `covered` leaves out (as clear_canvas_except) and runs every job, row by row: one
// pass over the canvas. The jobs must not overlap each other (their order is then irrelevant).
void compose_rows(CanvasView canvas, std::span<const BlitJob> jobs, std::span<const TileRect> covered,
                  bool parallel = true);
// The same for every pixel outside `covered` (rectangles a later copy overwrites whole, so the
// result equals a full clear followed by those copies, without writing their pixels twice).
void clear_canvas_except(CanvasView canvas, std::span<const TileRect> covered, bool parallel = true);

}  // namespace ovrex::output
