#pragma once
// Conversions between the engine's 32-bit float samples and the integer formats of devices.

#include <cmath>
#include <cstdint>

namespace ovrex::audio {

// Silence written to a device in each format.
inline constexpr float kSilenceF32 = 0.0f;
inline constexpr std::int16_t kSilenceI16 = 0;
inline constexpr std::uint16_t kSilenceU16 = 32767;

// Clamped into -1..1, times 32767, truncated toward zero; NaN gives 0.
inline std::int16_t f32_to_i16(float sample) {
  if (std::isnan(sample)) return 0;
  float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  float scaled = std::trunc(clamped * 32767.0f);
  if (scaled < -32768.0f) return -32768;
  if (scaled > 32767.0f) return 32767;
  return static_cast<std::int16_t>(scaled);
}

// Clamped into -1..1, mapped onto 0..65535 by (x * 0.5 + 0.5) * 65535, truncated toward zero;
// NaN gives 0.
inline std::uint16_t f32_to_u16(float sample) {
  if (std::isnan(sample)) return 0;
  float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  float scaled = std::trunc((clamped * 0.5f + 0.5f) * 65535.0f);
  if (scaled < 0.0f) return 0;
  if (scaled > 65535.0f) return 65535;
  return static_cast<std::uint16_t>(scaled);
}

// x / 32767 (so -32768 gives slightly below -1.0).
inline float i16_to_f32(std::int16_t sample) { return static_cast<float>(sample) / 32767.0f; }

// x / 65535 * 2 - 1 (0 gives -1.0, 65535 gives 1.0).
inline float u16_to_f32(std::uint16_t sample) {
  return static_cast<float>(sample) / 65535.0f * 2.0f - 1.0f;
}

}  // namespace ovrex::audio
