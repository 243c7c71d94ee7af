/*
 * Helpers shared by the DeckLink C interface: a formatted log line, finding a device by its
 * position in the driver's list, copying a driver string into malloc'd UTF-8, and a mode's frame
 * rate as time scale over frame duration.
 */
#include "output/decklink_calls.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace ovrex::output::decklink_calls {

void log_line_f(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 bytes are cut to fit the buffer.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log_line(buffer);
}

dl::Device* find_device(std::int32_t index, bool* no_iterator) {
  *no_iterator = false;
  dl::Iterator* iterator = CreateDeckLinkIteratorInstance();
  if (!iterator) {
    *no_iterator = true;
    return nullptr;
  }
  dl::Device* found = nullptr;
  dl::Device* device = nullptr;
  // A negative index skips the loop, so the result is null with no_iterator false; each device
  // before the wanted one is released, and the found one keeps its reference for the caller.
  for (std::int32_t i = 0; index >= 0 && iterator->Next(&device) == dl::kOk && device; ++i) {
    if (i == index) {
      found = device;
      break;
    }
    release(device);
  }
  release(iterator);
  return found;
}

char* to_utf8(dl::DriverString* text) {
  // One byte beyond the driver's upper bound leaves room for the terminating NUL.
  const std::uint64_t size = dl::string_max_utf8_bytes(text) + 1;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  if (!dl::string_to_utf8(text, out, size)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

double frame_rate(dl::DisplayMode* mode) {
  std::int64_t duration = 0, scale = 0;
  mode->GetFrameRate(&duration, &scale);
  return static_cast<double>(scale) / static_cast<double>(duration);
}

}  // namespace ovrex::output::decklink_calls
