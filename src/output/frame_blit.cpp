#include "output/frame_blit.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

namespace ovrex::output {

bool BlitJob::prepare(CanvasView canvas, std::span<const std::uint16_t> src, std::size_t source_width,
                      std::size_t source_height, std::int64_t rx, std::int64_t ry_in, std::int64_t rw,
                      std::int64_t rh_in) {
  if (source_width == 0 || source_height == 0 || rw <= 0 || rh_in <= 0) return false;
  if (canvas.samples.size() < canvas.width * canvas.height * 4) return false;
  const auto cw = static_cast<std::int64_t>(canvas.width);
  const auto ch = static_cast<std::int64_t>(canvas.height);
  c0 = std::max<std::int64_t>(rx, 0);
  c1 = std::min<std::int64_t>(rx + rw, cw);
  r0 = std::max<std::int64_t>(ry_in, 0);
  r1 = std::min<std::int64_t>(ry_in + rh_in, ch);
  if (c0 >= c1 || r0 >= r1) return false;
  source = src.data();
  source_pixels = src.size() / 4;
  sw = source_width;
  sh = static_cast<std::int64_t>(source_height);
  ry = ry_in;
  rh = rh_in;
  const auto sw64 = static_cast<std::int64_t>(sw);
  const auto n = static_cast<std::size_t>(c1 - c0);
  columns.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    columns[i] = static_cast<std::uint32_t>((c0 + static_cast<std::int64_t>(i) - rx) * sw64 / rw);
  }
  identity = sw64 == rw && c0 == rx;
  return true;
}

void BlitJob::row(CanvasView canvas, std::int64_t r) const {
  const std::int64_t sy = (r - ry) * sh / rh;
  const auto row_start = static_cast<std::size_t>(sy) * sw;
  if (row_start >= source_pixels) return;
  const std::size_t row_pixels = std::min(sw, source_pixels - row_start);
  const std::size_t n = columns.size();
  const std::uint32_t* table = columns.data();
  std::uint16_t* dst =
      canvas.samples.data() + (static_cast<std::size_t>(r) * canvas.width + static_cast<std::size_t>(c0)) * 4;
  const std::uint16_t* src_row = source + row_start * 4;
  if (identity) {
    std::memcpy(dst, src_row, std::min(n, row_pixels) * 8);
    return;
  }
  if (prefetch_next && r + 1 < r1) {
    // The next row's source pixels, asked for ahead: source rows are far apart, so the
    // processor would otherwise meet each of them cold.
    const std::int64_t next_sy = (r + 1 - ry) * sh / rh;
    const auto next_start = static_cast<std::size_t>(next_sy) * sw;
    if (next_sy != sy && next_start + sw <= source_pixels) {
      const char* next = reinterpret_cast<const char*>(source + next_start * 4);
      const std::size_t first = static_cast<std::size_t>(table[0]) * 8;
      const std::size_t last = static_cast<std::size_t>(table[n - 1]) * 8;
      for (std::size_t b = first; b <= last; b += 64) __builtin_prefetch(next + b);
    }
  }
  if (row_pixels == sw) {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(dst + 4 * i, src_row + 4 * table[i], 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (table[i] < row_pixels) std::memcpy(dst + 4 * i, src_row + 4 * table[i], 8);
    }
  }
}

void scaled_blit(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                 std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh, BlitScratch& scratch,
                 bool parallel) {
  BlitJob& job = scratch.job;
  if (!job.prepare(canvas, source, sw, sh, rx, ry, rw, rh)) return;
  if (parallel && (job.r1 - job.r0) * (job.c1 - job.c0) >= 16384) {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(job.r0, job.r1), [&](const tbb::blocked_range<std::int64_t>& band) {
      for (std::int64_t r = band.begin(); r < band.end(); ++r) job.row(canvas, r);
    });
  } else {
    for (std::int64_t r = job.r0; r < job.r1; ++r) job.row(canvas, r);
  }
}

namespace {

// Zeroes the pixels of canvas row r that no rectangle of `covered` holds.
void clear_row_except(CanvasView canvas, std::span<const TileRect> covered, std::int64_t r) {
  const auto cw = static_cast<std::int64_t>(canvas.width);
  constexpr std::size_t kMaxRanges = 64;
  std::int64_t starts[kMaxRanges], ends[kMaxRanges];
  std::size_t n = 0;
  std::uint16_t* row = canvas.samples.data() + static_cast<std::size_t>(r) * canvas.width * 4;
  for (const TileRect& t : covered) {
    if (r < t.y || r >= t.y + t.height) continue;
    const std::int64_t a = std::max<std::int64_t>(t.x, 0), b = std::min<std::int64_t>(t.x + t.width, cw);
    if (a >= b) continue;
    if (n == kMaxRanges) {  // more ranges than kept: the whole row (the copies rewrite theirs)
      std::memset(row, 0, canvas.width * 8);
      return;
    }
    std::size_t i = n++;
    for (; i > 0 && starts[i - 1] > a; --i) {
      starts[i] = starts[i - 1];
      ends[i] = ends[i - 1];
    }
    starts[i] = a;
    ends[i] = b;
  }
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
  auto rows = [=](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      clear_row_except(canvas, covered, r);
      for (const BlitJob& job : jobs) {
        if (r >= job.r0 && r < job.r1) job.row(canvas, r);
      }
    }
  };
  if (parallel) {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, ch, 8),
                      [&](const tbb::blocked_range<std::int64_t>& band) { rows(band.begin(), band.end()); });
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
  constexpr std::size_t kBand = 1 << 18;  // samples per work item
  const std::size_t bands = (total + kBand - 1) / kBand;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t b = range.begin(); b < range.end(); ++b) {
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
  compose_rows(canvas, {}, covered, parallel);
}

}  // namespace ovrex::output
