// Pixel formats of the loopback NDI runtime: frame sizes, the receiver-side colour conversions and
// the proxy picture. C++; used inside the runtime and by the tools and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ndi_loopback {

// Pictures wider or taller than this are refused by both ends of the transport.
inline constexpr int kMaxPictureDimension = 16384;

// True for the FourCC codes the runtime carries (UYVY, UYVA, P216, PA16 and the four RGB orders).
bool known_fourcc(uint32_t fourcc);

// Bytes per row when rows are not padded; 0 for an unknown format or a width that is not in
// 1..kMaxPictureDimension.
int tight_line_stride(uint32_t fourcc, int xres);

// Bytes a frame occupies (planes included) with the given line stride; 0 for an unknown format,
// sizes that are not in 1..kMaxPictureDimension, or a stride smaller than a row.
size_t frame_size_bytes(uint32_t fourcc, int xres, int yres, int line_stride);

// UYVA and PA16 carry alpha.
bool has_alpha(uint32_t fourcc);

// The FourCC a receiver created with `color_format` (NDIlib_recv_color_format_e) hands out for
// frames sent in `source`; the source's own code when there is nothing to convert.
uint32_t delivered_fourcc(uint32_t source, int color_format);

// Converts a frame between the 8-bit formats: UYVY and UYVA to BGRX/BGRA/RGBX/RGBA, and any of
// the four RGB orders to any other. Equal formats copy. False (nothing written) for other pairs.
// UYVY is read as ITU-R BT.601 limited range; each pair of pixels shares its U and V.
bool convert_frame(uint32_t src_fourcc, const uint8_t* src, int src_stride, int xres, int yres,
                   uint32_t dst_fourcc, uint8_t* dst, int dst_stride);

// One row of UYVY (and, when `alpha` is not null, its alpha row) to 4-byte pixels in B, G, R or
// R, G, B order. Without alpha the fourth byte is 255. `width` counts pixels; an odd last pixel
// uses the U and V of its pair.
void uyvy_row_to_rgb32(const uint8_t* uyvy, const uint8_t* alpha, uint8_t* out, int width, bool bgr);

// One row of 4-byte pixels (B, G, R or R, G, B order; the fourth byte ignored) to UYVY, with the
// ITU-R BT.601 limited-range integer coefficients; each pair of pixels shares the average of its
// chroma. An odd last pixel is paired with itself.
void rgb32_row_to_uyvy(const uint8_t* in, uint8_t* uyvy, int width, bool bgr);

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The proxy picture of a low-bandwidth receiver: 640 pixels wide, the height keeping the aspect
// (rounded to an even number, at least 2). Pictures 640 wide or narrower keep their size.
PictureSize proxy_size(int xres, int yres);

// Scales a frame (nearest sample; UYVY by pairs of pixels) into a tightly packed picture of
// `to`. Supports UYVY, UYVA and the four RGB orders; false for others.
bool scale_frame(uint32_t fourcc, const uint8_t* src, int src_stride, int xres, int yres,
                 PictureSize to, uint8_t* dst);

}  // namespace ndi_loopback
