/*
 * Destroys the runtime receiver with its owner, and maps latency modes to capture waits.
 */
#include "ndi/receiver.h"

namespace ovrex::ndi {

NdiReceiver::~NdiReceiver() {
  if (instance_ != nullptr) NDIlib_recv_destroy(instance_);
}

std::uint32_t capture_timeout_ms(std::uint8_t latency_mode) {
  if (latency_mode == 0) return 33;
  if (latency_mode == 1) return 15;
  return 5;
}

}  // namespace ovrex::ndi
