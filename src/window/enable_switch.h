#pragma once
// The card's enable switch: a pill whose knob slides between its ends with a cubic ease-out, the
// motion kept per widget id in an animation store.
//
// Threading: main thread only.

#include <cstdint>
#include <map>

namespace ovrex::window {

// How long the knob takes from one end to the other.
inline constexpr double kSwitchAnimationSeconds = 1.0 / 12.0;

// 1 − (1 − t)³ for t in [0, 1].
float cubic_ease_out(float t);

// Per widget id: the linear progress (0 off … 1 on) towards the widget's value and when it was
// last advanced.
struct AnimationStore {
  struct Entry {
    float progress = 0;
    double updated_at = 0;
  };
  // The eased position for `id` at `now` (seconds) moving towards `value`; a widget seen for the
  // first time starts at its value. `animating` is set while the knob still moves.
  float animate_bool(std::uint32_t id, bool value, double now, bool* animating = nullptr);
  std::map<std::uint32_t, Entry> entries;
};

// Draws the switch (2h wide, h high, h the frame height) showing `enabled`; true when it was
// clicked (the caller then inverts the value). Asks for another frame while the knob moves.
bool enable_switch(const char* id, bool enabled, AnimationStore& store);

}  // namespace ovrex::window
