/*
 * Copies pictures into rectangles of a 16-bit RGBA canvas by nearest neighbour and zeroes what no
 * copy covers. prepare clips the rectangle to the canvas and builds the source-column table once.
 * row then fills one canvas row from one source row through the pixel-pick kernels. scaled_blit
 * runs prepare and then every row, in bands on the worker pool when the area is large.
 * compose_rows clears and copies row by row in one pass, so uncovered pixels are zeroed without
 * clearing the whole canvas first. Each pixel moves as one 64-bit word holding its four samples.
 */
#include "output/frame_blit.h"

#include <algorithm>
#include <cstring>

#include "common/worker_pool.h"
#include "common/pixel_pick.h"

namespace ovrex::output {
namespace {

// Cache lines of the next source row asked for ahead of its copy.
constexpr std::size_t kNextRowLines = 8;

}  // namespace

bool BlitJob::prepare(CanvasView canvas, std::span<const std::uint16_t> src, std::size_t source_width,
                      std::size_t source_height, std::int64_t rx, std::int64_t ry_in, std::int64_t rw,
                      std::int64_t rh_in) {
  // Zero sizes would divide by zero in the row and column maps below.
  if (source_width == 0 || source_height == 0 || rw <= 0 || rh_in <= 0) return false;
  // A canvas holding fewer samples than its stated size is left untouched.
  if (canvas.samples.size() < canvas.width * canvas.height * 4) return false;
  const auto cw = static_cast<std::int64_t>(canvas.width);
  const auto ch = static_cast<std::int64_t>(canvas.height);
  // Clips the rectangle to the canvas; c0..c1 and r0..r1 are half-open ranges.
  c0 = std::max<std::int64_t>(rx, 0);
  c1 = std::min<std::int64_t>(rx + rw, cw);
  r0 = std::max<std::int64_t>(ry_in, 0);
  r1 = std::min<std::int64_t>(ry_in + rh_in, ch);
  if (c0 >= c1 || r0 >= r1) return false;
  source = src.data();
  // What the source actually holds, which can be fewer than sw*sh pixels; row checks against it.
  source_pixels = src.size() / 4;
  sw = source_width;
  sh = static_cast<std::int64_t>(source_height);
  ry = ry_in;
  rh = rh_in;
  const auto sw64 = static_cast<std::int64_t>(sw);
  const auto n = static_cast<std::size_t>(c1 - c0);
  columns.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Canvas columns before rx are already clipped, so the numerator is never negative and the
    // division floors. Example: rx 10, rw 100, sw 1920 map canvas column 60 to 50*1920/100 = 960.
    columns[i] = static_cast<std::uint32_t>((c0 + static_cast<std::int64_t>(i) - rx) * sw64 / rw);
  }
  // 3840 wide into 1920 gives step 2 for the strided kernel; 1920 into 1280 leaves a remainder and
  // gives 0, which selects the table.
  step = sw64 % rw == 0 ? static_cast<std::size_t>(sw64 / rw) : 0;
  return true;
}

void BlitJob::row(CanvasView canvas, std::int64_t r) const {
  // The same floor mapping for rows; r is at least r0, which is at least ry, so the numerator is
  // non-negative.
  const std::int64_t sy = (r - ry) * sh / rh;
  const auto row_start = static_cast<std::size_t>(sy) * sw;
  // A source shorter than sh rows leaves this canvas row as it was.
  if (row_start >= source_pixels) return;
  // Treats each four-sample pixel as one 64-bit word, starting at canvas row r, column c0.
  auto* dst = reinterpret_cast<std::uint64_t*>(canvas.samples.data()) + static_cast<std::size_t>(r) * canvas.width +
              static_cast<std::size_t>(c0);
  const auto* src_row = reinterpret_cast<const std::uint64_t*>(source) + row_start;
  const std::size_t n = columns.size();
  if (source_pixels - row_start >= sw) {
    if (r + 1 < r1) {
      // Source rows lie far apart, so the next one would start cold: its first lines are asked
      // for now; the processor's own prefetcher follows the rest once the row is under way.
      const std::int64_t next_sy = (r + 1 - ry) * sh / rh;
      const auto next_start = static_cast<std::size_t>(next_sy) * sw;
      // Skipped when the next canvas row repeats this source row, as in upscaling, or when the
      // next row runs past the source.
      if (next_sy != sy && next_start + sw <= source_pixels) {
        const char* next = reinterpret_cast<const char*>(reinterpret_cast<const std::uint64_t*>(source) + next_start +
                                                         columns[0]);
        // 8 bytes per pixel from columns[0] to the row's end, rounded up to 64-byte lines and
        // capped at kNextRowLines.
        const std::size_t lines = std::min(kNextRowLines, ((sw - columns[0]) * 8 + 63) / 64);
        for (std::size_t k = 0; k < lines; ++k) __builtin_prefetch(next + 64 * k);
      }
    }
    if (step != 0) {
      pick_pixels_stepped(dst, src_row + columns[0], step, n);
    } else {
      pick_pixels(dst, src_row, columns.data(), n);
    }
    return;
  }
  // A source cut short inside this row: only the columns it still holds (the table rises).
  const std::size_t row_pixels = source_pixels - row_start;
  // columns rises, so lower_bound finds the first entry at or beyond the row's end. Only the
  // columns before it are copied; the rest keep their old pixels.
  const std::size_t held =
      static_cast<std::size_t>(std::lower_bound(columns.begin(), columns.end(), row_pixels) - columns.begin());
  pick_pixels(dst, src_row, columns.data(), held);
}

void scaled_blit(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                 std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh, BlitScratch& scratch,
                 bool parallel) {
  BlitJob& job = scratch.job;
  if (!job.prepare(canvas, source, sw, sh, rx, ry, rw, rh)) return;
  const auto rows = static_cast<std::size_t>(job.r1 - job.r0);
  auto band = [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) job.row(canvas, job.r0 + static_cast<std::int64_t>(r));
  };
  // Areas under 16384 pixels run on the calling thread.
  if (parallel && (job.r1 - job.r0) * (job.c1 - job.c0) >= 16384) {
    parallel_bands(rows, 8, band);
  } else {
    band(0, rows);
  }
}

void scaled_blit_reference(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                           std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh) {
  // The same clipping and floor mapping as prepare and row, done per pixel. A pixel past the
  // source's samples is skipped on its own.
  if (sw == 0 || sh == 0 || rw <= 0 || rh <= 0) return;
  if (canvas.samples.size() < canvas.width * canvas.height * 4) return;
  const auto sw64 = static_cast<std::int64_t>(sw), sh64 = static_cast<std::int64_t>(sh);
  for (std::int64_t r = std::max<std::int64_t>(ry, 0); r < std::min<std::int64_t>(ry + rh, canvas.height); ++r) {
    for (std::int64_t c = std::max<std::int64_t>(rx, 0); c < std::min<std::int64_t>(rx + rw, canvas.width); ++c) {
      const std::int64_t sx = (c - rx) * sw64 / rw, sy = (r - ry) * sh64 / rh;
      const auto from = static_cast<std::size_t>(sy * sw64 + sx) * 4;
      if (from + 4 > source.size()) continue;
      const auto to = (static_cast<std::size_t>(r) * canvas.width + static_cast<std::size_t>(c)) * 4;
      for (int k = 0; k < 4; ++k) canvas.samples[to + k] = source[from + k];
    }
  }
}

namespace {

// Zeroes the pixels of canvas row r that no rectangle of `covered` holds.
void clear_row_except(CanvasView canvas, std::span<const TileRect> covered, std::int64_t r) {
  const auto cw = static_cast<std::int64_t>(canvas.width);
  // At most 64 covered spans per row are kept on the stack. Beyond that the row is zeroed whole,
  // and the covering copies rewrite their pixels afterwards.
  constexpr std::size_t kMaxRanges = 64;
  std::int64_t starts[kMaxRanges], ends[kMaxRanges];
  std::size_t n = 0;
  std::uint16_t* row = canvas.samples.data() + static_cast<std::size_t>(r) * canvas.width * 4;
  for (const TileRect& t : covered) {
    if (r < t.y || r >= t.y + t.height) continue;
    const std::int64_t a = std::max<std::int64_t>(t.x, 0), b = std::min<std::int64_t>(t.x + t.width, cw);
    if (a >= b) continue;
    if (n == kMaxRanges) {  // more ranges than kept: the whole row (the copies rewrite theirs)
      // 8 bytes per pixel: four 16-bit samples.
      std::memset(row, 0, canvas.width * 8);
      return;
    }
    // Insertion sort by start, so the gaps can be found in one sweep afterwards.
    std::size_t i = n++;
    for (; i > 0 && starts[i - 1] > a; --i) {
      starts[i] = starts[i - 1];
      ends[i] = ends[i - 1];
    }
    starts[i] = a;
    ends[i] = b;
  }
  // x is the end of coverage so far; overlapping or nested spans only push it forward. Example:
  // spans [10,20) and [15,30) on a 40-wide row zero [0,10) and [30,40).
  std::int64_t x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (starts[i] > x) std::memset(row + x * 4, 0, static_cast<std::size_t>(starts[i] - x) * 8);
    x = std::max(x, ends[i]);
  }
  if (x < cw) std::memset(row + x * 4, 0, static_cast<std::size_t>(cw - x) * 8);
}

}  // namespace

void compose_rows(CanvasView canvas, std::span<const BlitJob> jobs, std::span<const TileRect> covered,
                  bool parallel) {
  if (canvas.samples.size() < canvas.width * canvas.height * 4) return;
  const auto ch = static_cast<std::int64_t>(canvas.height);
  // Captured by value so the pool's bands share nothing mutable. Each row is cleared and then
  // written by every job holding it, while the row is still in cache.
  auto rows = [=](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      clear_row_except(canvas, covered, r);
      for (const BlitJob& job : jobs) {
        if (r >= job.r0 && r < job.r1) job.row(canvas, r);
      }
    }
  };
  if (parallel) {
    // Bands cover every canvas row, including rows no job touches, because those may still need
    // clearing.
    parallel_bands(static_cast<std::size_t>(ch), 8, [&](std::size_t begin, std::size_t end) {
      rows(static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end));
    });
  } else {
    rows(0, ch);
  }
}

void clear_canvas(CanvasView canvas, bool parallel) {
  const std::size_t total = canvas.samples.size();
  if (!parallel) {
    std::memset(canvas.samples.data(), 0, total * sizeof(std::uint16_t));
    return;
  }
  // 2^18 samples (512 KiB) per band; the last band may be shorter.
  constexpr std::size_t kBand = 1 << 18;  // samples per work item
  const std::size_t bands = (total + kBand - 1) / kBand;
  parallel_bands(bands, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      const std::size_t begin = b * kBand;
      const std::size_t n = std::min(kBand, total - begin);
      std::memset(canvas.samples.data() + begin, 0, n * sizeof(std::uint16_t));
    }
  });
}

void clear_canvas_except(CanvasView canvas, std::span<const TileRect> covered, bool parallel) {
  if (covered.empty()) {
    clear_canvas(canvas, parallel);
    return;
  }
  // With no jobs, only the clearing part of the pass runs.
  compose_rows(canvas, {}, covered, parallel);
}

}  // namespace ovrex::output
