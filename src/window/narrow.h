#pragma once
// 16-bit samples holding 10-bit values (0..1023) narrowed to 8-bit bytes by dropping the two low
// bits: the conversion of video frames and widget pictures before they become textures.

#include <cstddef>
#include <cstdint>

namespace ovrex::window {

// out[i] = in[i] >> 2 for `count` samples (values above 1023 keep their low byte after the shift,
// as the plain shift does). Vectorised: AVX2 where the processor has it, else SSE2.
void narrow_10_to_8(const std::uint16_t* in, std::uint8_t* out, std::size_t count);

// The same for a whole picture that is not read back at once: the bytes are written past the
// caches where the processor can.
void narrow_10_to_8_streaming(const std::uint16_t* in, std::uint8_t* out, std::size_t count);

// One row of pixels picked from a row of RGBA pixels and narrowed: for i < `count`, output pixel i
// is source pixel columns[i] (its four samples each shifted right by 2, as above). Used to scale
// pictures by nearest neighbour. Vectorised like narrow_10_to_8.
void narrow_10_to_8_pick(const std::uint16_t* row, const std::uint32_t* columns, std::uint8_t* out, std::size_t count);

}  // namespace ovrex::window
