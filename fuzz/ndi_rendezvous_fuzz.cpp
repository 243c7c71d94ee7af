// The loopback NDI runtime's rendezvous entries: any text reads as an announcement or is refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rendezvous.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entry = ndi_loopback::parse_announcement(std::string_view(reinterpret_cast<const char*>(data), size));
  if (entry && entry->pid <= 0) __builtin_trap();
  return 0;
}
