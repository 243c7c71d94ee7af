#include "ndi_pixel_convert.h"

#include <cstring>

#include "ndi_runtime.h"

namespace ndi_loopback {

namespace {

bool is_rgb32(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_BGRA || fourcc == NDIlib_FourCC_video_type_BGRX ||
         fourcc == NDIlib_FourCC_video_type_RGBA || fourcc == NDIlib_FourCC_video_type_RGBX;
}

bool is_bgr(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_BGRA || fourcc == NDIlib_FourCC_video_type_BGRX;
}

bool is_uyvy(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_UYVY || fourcc == NDIlib_FourCC_video_type_UYVA;
}

inline uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

int tight_line_stride(uint32_t fourcc, int xres) {
  switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVY:
    case NDIlib_FourCC_video_type_UYVA:
      return (xres + 1) / 2 * 4;
    case NDIlib_FourCC_video_type_P216:
    case NDIlib_FourCC_video_type_PA16:
      return xres * 2;
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
      return xres * 4;
    default:
      return 0;
  }
}

size_t frame_size_bytes(uint32_t fourcc, int xres, int yres, int line_stride) {
  int tight = tight_line_stride(fourcc, xres);
  if (xres <= 0 || yres <= 0 || tight <= 0 || line_stride < tight) return 0;
  size_t rows = static_cast<size_t>(yres);
  size_t plane = static_cast<size_t>(line_stride) * rows;
  switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVA:
      return plane + static_cast<size_t>(xres) * rows;
    case NDIlib_FourCC_video_type_P216:
      return plane * 2;
    case NDIlib_FourCC_video_type_PA16:
      return plane * 3;
    default:
      return plane;
  }
}

bool has_alpha(uint32_t fourcc) {
  return fourcc == NDIlib_FourCC_video_type_UYVA || fourcc == NDIlib_FourCC_video_type_PA16;
}

uint32_t delivered_fourcc(uint32_t source, int color_format) {
  bool uyvy = is_uyvy(source);
  if (!uyvy && !is_rgb32(source)) return source;
  bool alpha = source == NDIlib_FourCC_video_type_UYVA || source == NDIlib_FourCC_video_type_BGRA ||
               source == NDIlib_FourCC_video_type_RGBA;
  switch (color_format) {
    case NDIlib_recv_color_format_BGRX_BGRA:
      return alpha ? NDIlib_FourCC_video_type_BGRA : NDIlib_FourCC_video_type_BGRX;
    case NDIlib_recv_color_format_RGBX_RGBA:
      return alpha ? NDIlib_FourCC_video_type_RGBA : NDIlib_FourCC_video_type_RGBX;
    case NDIlib_recv_color_format_UYVY_BGRA:
      if (source == NDIlib_FourCC_video_type_UYVY) return source;
      return alpha ? NDIlib_FourCC_video_type_BGRA : NDIlib_FourCC_video_type_BGRX;
    case NDIlib_recv_color_format_UYVY_RGBA:
      if (source == NDIlib_FourCC_video_type_UYVY) return source;
      return alpha ? NDIlib_FourCC_video_type_RGBA : NDIlib_FourCC_video_type_RGBX;
    default:
      return source;
  }
}

void uyvy_row_to_rgb32(const uint8_t* uyvy, const uint8_t* alpha, uint8_t* out, int width, bool bgr) {
  const int ri = bgr ? 2 : 0;
  const int bi = bgr ? 0 : 2;
  for (int x = 0; x < width; ++x) {
    const uint8_t* pair = uyvy + (x / 2) * 4;
    int c = (x & 1 ? pair[3] : pair[1]) - 16;
    int d = pair[0] - 128;
    int e = pair[2] - 128;
    int luma = 298 * c + 128;
    uint8_t* px = out + x * 4;
    px[ri] = clamp_byte((luma + 409 * e) >> 8);
    px[1] = clamp_byte((luma - 100 * d - 208 * e) >> 8);
    px[bi] = clamp_byte((luma + 516 * d) >> 8);
    px[3] = alpha ? alpha[x] : 255;
  }
}

void rgb32_row_to_uyvy(const uint8_t* in, uint8_t* uyvy, int width, bool bgr) {
  const int ri = bgr ? 2 : 0;
  const int bi = bgr ? 0 : 2;
  for (int x = 0; x < width; x += 2) {
    const uint8_t* p0 = in + x * 4;
    const uint8_t* p1 = x + 1 < width ? p0 + 4 : p0;
    int r0 = p0[ri], g0 = p0[1], b0 = p0[bi];
    int r1 = p1[ri], g1 = p1[1], b1 = p1[bi];
    int rs = r0 + r1, gs = g0 + g1, bs = b0 + b1;
    int u = (-38 * rs - 74 * gs + 112 * bs) >> 9;
    int v = (112 * rs - 94 * gs - 18 * bs) >> 9;
    uint8_t* out = uyvy + (x / 2) * 4;
    out[0] = clamp_byte(u + 128);
    out[1] = static_cast<uint8_t>(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
    out[2] = clamp_byte(v + 128);
    out[3] = static_cast<uint8_t>(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
  }
}

bool convert_frame(uint32_t src_fourcc, const uint8_t* src, int src_stride, int xres, int yres,
                   uint32_t dst_fourcc, uint8_t* dst, int dst_stride) {
  if (xres <= 0 || yres <= 0) return false;
  if (src_fourcc == dst_fourcc) {
    size_t row = static_cast<size_t>(tight_line_stride(src_fourcc, xres));
    if (row == 0) return false;
    for (int y = 0; y < yres; ++y) {
      std::memcpy(dst + static_cast<size_t>(y) * dst_stride, src + static_cast<size_t>(y) * src_stride, row);
    }
    if (src_fourcc == NDIlib_FourCC_video_type_UYVA) {
      // The alpha plane follows each picture's own UYVY plane.
      std::memcpy(dst + static_cast<size_t>(dst_stride) * yres, src + static_cast<size_t>(src_stride) * yres,
                  static_cast<size_t>(xres) * yres);
    }
    return true;
  }
  if (!is_rgb32(dst_fourcc)) return false;
  bool dst_bgr = is_bgr(dst_fourcc);
  bool dst_keeps_alpha = dst_fourcc == NDIlib_FourCC_video_type_BGRA || dst_fourcc == NDIlib_FourCC_video_type_RGBA;
  if (is_uyvy(src_fourcc)) {
    const uint8_t* alpha_plane = src_fourcc == NDIlib_FourCC_video_type_UYVA && dst_keeps_alpha
                                     ? src + static_cast<size_t>(src_stride) * yres
                                     : nullptr;
    for (int y = 0; y < yres; ++y) {
      uyvy_row_to_rgb32(src + static_cast<size_t>(y) * src_stride,
                        alpha_plane ? alpha_plane + static_cast<size_t>(y) * xres : nullptr,
                        dst + static_cast<size_t>(y) * dst_stride, xres, dst_bgr);
    }
    return true;
  }
  if (!is_rgb32(src_fourcc)) return false;
  bool swap = is_bgr(src_fourcc) != dst_bgr;
  for (int y = 0; y < yres; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * src_stride;
    uint8_t* out = dst + static_cast<size_t>(y) * dst_stride;
    if (!swap) {
      std::memcpy(out, in, static_cast<size_t>(xres) * 4);
      continue;
    }
    for (int x = 0; x < xres; ++x) {
      out[x * 4 + 0] = in[x * 4 + 2];
      out[x * 4 + 1] = in[x * 4 + 1];
      out[x * 4 + 2] = in[x * 4 + 0];
      out[x * 4 + 3] = in[x * 4 + 3];
    }
  }
  return true;
}

PictureSize proxy_size(int xres, int yres) {
  if (xres <= 640 || yres <= 0) return {xres, yres};
  long long h = (static_cast<long long>(yres) * 640 + xres / 2) / xres;
  h = (h + 1) / 2 * 2;
  if (h < 2) h = 2;
  return {640, static_cast<int>(h)};
}

bool scale_frame(uint32_t fourcc, const uint8_t* src, int src_stride, int xres, int yres, PictureSize to,
                 uint8_t* dst) {
  if (xres <= 0 || yres <= 0 || to.width <= 0 || to.height <= 0) return false;
  bool uyvy = is_uyvy(fourcc);
  if (!uyvy && !is_rgb32(fourcc)) return false;
  int dst_stride = tight_line_stride(fourcc, to.width);
  for (int y = 0; y < to.height; ++y) {
    int sy = static_cast<int>(static_cast<long long>(y) * yres / to.height);
    const uint8_t* in = src + static_cast<size_t>(sy) * src_stride;
    uint8_t* out = dst + static_cast<size_t>(y) * dst_stride;
    if (uyvy) {
      int src_pairs = (xres + 1) / 2;
      int dst_pairs = (to.width + 1) / 2;
      for (int p = 0; p < dst_pairs; ++p) {
        int sp = static_cast<int>(static_cast<long long>(p) * src_pairs / dst_pairs);
        std::memcpy(out + p * 4, in + sp * 4, 4);
      }
    } else {
      for (int x = 0; x < to.width; ++x) {
        int sx = static_cast<int>(static_cast<long long>(x) * xres / to.width);
        std::memcpy(out + x * 4, in + sx * 4, 4);
      }
    }
  }
  if (fourcc == NDIlib_FourCC_video_type_UYVA) {
    const uint8_t* alpha_in = src + static_cast<size_t>(src_stride) * yres;
    uint8_t* alpha_out = dst + static_cast<size_t>(dst_stride) * to.height;
    for (int y = 0; y < to.height; ++y) {
      int sy = static_cast<int>(static_cast<long long>(y) * yres / to.height);
      for (int x = 0; x < to.width; ++x) {
        int sx = static_cast<int>(static_cast<long long>(x) * xres / to.width);
        alpha_out[static_cast<size_t>(y) * to.width + x] = alpha_in[static_cast<size_t>(sy) * xres + sx];
      }
    }
  }
  return true;
}

}  // namespace ndi_loopback
