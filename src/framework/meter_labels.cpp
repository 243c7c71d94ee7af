/*
 * Picks the vertical offset of each channel number under meter bars.
 */
#include "framework/meter_labels.h"

namespace ovrex::framework {

float meter_label_drop(std::size_t index, float label_width) {
  return label_width > kMeterBarStep - 1.0f && index % 2 == 1 ? 22.0f : 2.0f;
}

}  // namespace ovrex::framework
