#pragma once
// The tap frame layout: every audio tap holds a fixed number of interleaved stereo pairs per
// sample frame (8 pairs, 16 floats), whatever the source's channel count.

#include <cstddef>
#include <span>
#include <vector>

namespace ovrex::audio {

inline constexpr std::size_t kTapStereoPairs = 8;
inline constexpr std::size_t kTapFrameFloats = 2 * kTapStereoPairs;

// Splits interleaved audio of `channels` channels into `pairs` stereo pairs per frame: channels
// 2p and 2p+1 become pair p; a mono source fills both sides of pair 0; missing channels are
// 0.0. A trailing partial frame is converted too. Empty when channels or pairs is 0.
std::vector<float> interleaved_to_stereo_pairs(std::span<const float> samples, std::size_t channels,
                                               std::size_t pairs);
// The same into `out` (replacing its contents), reusing its storage.
void interleaved_to_stereo_pairs_into(std::span<const float> samples, std::size_t channels, std::size_t pairs,
                                      std::vector<float>& out);

}  // namespace ovrex::audio
