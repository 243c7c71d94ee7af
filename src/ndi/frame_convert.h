#pragma once
// Conversion of received 4-byte-per-pixel video to the 16-bit RGBA of ProcessedVideoFrame, in
// one pass: pixel order normalised (BGRA/BGRX swapped to R, G, B order, the X byte of BGRX and
// RGBX set to 255), the padding at the ends of rows left behind, and every byte widened to the
// 16-bit sample byte * 4. Any other FourCC is only widened.

#include <cstddef>
#include <cstdint>

namespace ovrex::ndi {

// The FourCC a frame is reported with after conversion: RGBA for BGRA, BGRX, RGBX and RGBA;
// any other code unchanged.
std::uint32_t normalized_fourcc(std::uint32_t fourcc);

// The widest and tallest picture taken, in pixels.
inline constexpr std::int64_t kMaxPictureSide = 16384;

// Whether a received frame can be converted: its FourCC one of BGRA, BGRX, RGBA and RGBX, its
// data present, both dimensions from 1 to kMaxPictureSide, rows of at least width * 4 bytes
// and stride * height within 2^31 - 1 bytes (all computed in 64 bits).
bool video_frame_is_convertible(std::uint32_t fourcc, std::int64_t xres, std::int64_t yres, std::int64_t stride,
                                bool has_data);

// Frames whose tight 8-bit size reaches this many bytes are converted by the worker pool (when
// it has at least 2 threads), a band of rows per task. A 1280x720 frame (3.7 MB) and anything
// smaller is converted on the receiving thread in well under a millisecond: handing it out would
// cost more in waking workers than it saves.
inline constexpr std::size_t kParallelConversionBytes = 4'194'304;
// The input one task of a split frame converts, about.
inline constexpr std::size_t kConversionBandBytes = 1'048'576;

// Rows per task for a frame of `width` x `height` pixels: `height` (one task, no split) below
// kParallelConversionBytes, else the rows of about kConversionBandBytes of input (at least 1).
std::size_t conversion_band_rows(std::size_t width, std::size_t height);

// Converts `rows` rows of `width` pixels, `src_stride` bytes apart (at least width * 4), into
// width * rows * 4 samples at `dst`. `src` may be null: the rows then read as zero bytes.
void convert_rows_to_rgba16(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride,
                            std::size_t width, std::size_t rows, std::uint16_t* dst);

// Writes the reduced levels (see ProcessedVideoFrame) that rows [begin, end) of the converted
// width x height frame `frame` give, into `reduced` (reduced_level_samples(width, height) long,
// which must not be 0).
void reduce_rows(const std::uint16_t* frame, std::size_t width, std::size_t height, std::size_t begin,
                 std::size_t end, std::uint16_t* reduced);

// The whole frame; spread over the worker pool as described above. `dst` holds
// width * height * 4 samples. With `reduced` (reduced_level_samples(width, height) long, not 0)
// the reduced levels are written too, each row reduced right after its conversion while it is
// still in the cache.
void convert_frame_to_rgba16(std::uint32_t fourcc, const std::uint8_t* src, std::size_t src_stride,
                             std::size_t width, std::size_t height, std::uint16_t* dst,
                             std::uint16_t* reduced = nullptr);

}  // namespace ovrex::ndi
