#include "output/frame_blit.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

namespace ovrex::output {

void scaled_blit(CanvasView canvas, std::span<const std::uint16_t> source, std::size_t sw, std::size_t sh,
                 std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh, BlitScratch& scratch,
                 bool parallel) {
  if (sw == 0 || sh == 0 || rw <= 0 || rh <= 0) return;
  if (canvas.samples.size() < canvas.width * canvas.height * 4) return;
  const auto cw = static_cast<std::int64_t>(canvas.width);
  const auto ch = static_cast<std::int64_t>(canvas.height);
  const std::int64_t c0 = std::max<std::int64_t>(rx, 0);
  const std::int64_t c1 = std::min<std::int64_t>(rx + rw, cw);
  const std::int64_t r0 = std::max<std::int64_t>(ry, 0);
  const std::int64_t r1 = std::min<std::int64_t>(ry + rh, ch);
  if (c0 >= c1 || r0 >= r1) return;

  const std::size_t source_pixels = source.size() / 4;
  const auto sw64 = static_cast<std::int64_t>(sw);
  const auto sh64 = static_cast<std::int64_t>(sh);
  // Source column of every destination column inside the canvas.
  const auto columns = static_cast<std::size_t>(c1 - c0);
  scratch.source_columns.resize(columns);
  for (std::size_t i = 0; i < columns; ++i) {
    const std::int64_t c = c0 + static_cast<std::int64_t>(i);
    scratch.source_columns[i] = static_cast<std::uint32_t>((c - rx) * sw64 / rw);
  }
  const std::uint32_t* table = scratch.source_columns.data();
  const bool identity = sw64 == rw && c0 == rx;  // columns map one to one from column 0
  const std::uint16_t* src = source.data();
  std::uint16_t* dst_base = canvas.samples.data();

  auto rows = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      const std::int64_t sy = (r - ry) * sh64 / rh;
      const auto row_start = static_cast<std::size_t>(sy) * sw;
      if (row_start >= source_pixels) continue;
      const std::size_t row_pixels = std::min(sw, source_pixels - row_start);
      std::uint16_t* dst = dst_base + (static_cast<std::size_t>(r) * canvas.width + static_cast<std::size_t>(c0)) * 4;
      const std::uint16_t* src_row = src + row_start * 4;
      if (identity) {
        std::memcpy(dst, src_row, std::min(columns, row_pixels) * 8);
        continue;
      }
      if (row_pixels == sw) {
        for (std::size_t i = 0; i < columns; ++i) std::memcpy(dst + 4 * i, src_row + 4 * table[i], 8);
      } else {
        for (std::size_t i = 0; i < columns; ++i) {
          if (table[i] < row_pixels) std::memcpy(dst + 4 * i, src_row + 4 * table[i], 8);
        }
      }
    }
  };
  if (parallel && (r1 - r0) * (c1 - c0) >= 16384) {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(r0, r1),
                      [&](const tbb::blocked_range<std::int64_t>& band) { rows(band.begin(), band.end()); });
  } else {
    rows(r0, r1);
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

}  // namespace ovrex::output
