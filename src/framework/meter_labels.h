#pragma once
// The channel numbers under a row of level-meter bars, as the diagnostic viewer and the
// multiviewer's tiles draw them: each number centred under its bar; numbers wider than the step
// between two bars (from 10 on) take two rows, every second one below the stereo-pair switches,
// so that neighbouring numbers never run together.

#include <cstddef>

namespace ovrex::framework {

// The distance from one bar's left edge to the next one's.
inline constexpr float kMeterBarStep = 8.0f;

// How far below the bars' bottom the number of bar `index` (counting from 0) starts: 2 points;
// for a number wider than the step less 1 point, every second one (odd index) starts at 22
// points, below the pair switches (centred 18 points below the bars, 4 points high each way).
float meter_label_drop(std::size_t index, float label_width);

}  // namespace ovrex::framework
