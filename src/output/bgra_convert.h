#pragma once
// Program pictures (16-bit RGBA holding 10-bit levels) to the 8-bit BGRA a DeckLink card shows:
// narrowing (each level shifted right by 2, levels above 1023 counting as 1023, alpha carried),
// the optional legal-range mapping, and the letterbox scale to the card's picture size.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ovrex::output {

// `pixels` pixels (4 samples each) to 4 bytes each in B, G, R, A order. With `source_is_bgra`
// the samples are in B, G, R, A order already and keep their order.
void rgba16_to_bgra8_scalar(const std::uint16_t* src, std::uint8_t* dst, std::size_t pixels, bool source_is_bgra);
// The vectorised form, with the legal-range mapping folded in when asked; the same bytes as the
// scalar form (followed by map_legal_range).
void rgba16_to_bgra8(const std::uint16_t* src, std::uint8_t* dst, std::size_t pixels, bool source_is_bgra,
                     bool legal_range = false);

// Legal video range: entry v = 16 + round(219 v / 255), that is (219 v + 127) / 255 + 16.
const std::array<std::uint8_t, 256>& legal_range_table();
// Maps the B, G and R bytes of every pixel through the table; alpha stays.
void map_legal_range(std::uint8_t* bgra, std::size_t pixels);

// Narrowing (and the mapping when `legal_range`) of `rows` tight rows on the worker pool.
void rgba16_to_bgra8_parallel(const std::uint16_t* src, std::uint8_t* dst, std::size_t width, std::size_t rows,
                              bool source_is_bgra, bool legal_range);

// Nearest-neighbour scale of a tight BGRA picture into `dst` (dst_width x dst_height, every
// byte already 0), keeping the aspect ratio and centred: bars left black with alpha 0.
void letterbox_scale(const std::uint8_t* src, std::size_t src_width, std::size_t src_height, std::uint8_t* dst,
                     std::size_t dst_width, std::size_t dst_height);

}  // namespace ovrex::output
