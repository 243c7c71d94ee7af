// The `decklink_` device and display-mode lists.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/decklink_calls.h"

namespace {

using namespace ovrex::output::decklink_calls;

// Copies the UTF-8 name into the 64-byte field: at most 63 bytes, never a cut character.
void copy_name(const char* utf8, char (&field)[64]) {
  std::size_t n = std::strlen(utf8);
  // Past 63 bytes, n backs up while utf8[n] is a continuation byte (10xxxxxx), so the copy stops
  // just before a character's first byte; e.g. a three-byte character starting at byte 62 gives n
  // = 62.
  if (n > 63) {
    n = 63;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, utf8, n);
  field[n] = '\0';
}

// Counts the device's output modes, filling at most `capacity` records when `records` is given.
std::int32_t mode_listing(std::int32_t device_index, DecklinkDisplayMode* records, std::int32_t capacity) {
  bool no_iterator = false;
  dl::Device* device = find_device(device_index, &no_iterator);
  if (!device) return 0;
  dl::Output* output = query<dl::Output>(device, dl::kIidOutput);
  // Only the Output interface is used from here on, so the device reference is dropped.
  release(device);
  if (!output) return 0;
  std::int32_t count = 0;
  for_each_mode(output, [&](dl::DisplayMode* mode) {
    // Every mode is counted, even past capacity, so the result is the device's total and a null
    // records pointer only counts.
    if (records && count < capacity) {
      DecklinkDisplayMode& r = records[count];
      std::int64_t duration = 0, scale = 0;
      mode->GetFrameRate(&duration, &scale);
      r.width = static_cast<std::int32_t>(mode->GetWidth());
      r.height = static_cast<std::int32_t>(mode->GetHeight());
      r.frame_duration = static_cast<std::int32_t>(duration);
      r.time_scale = static_cast<std::int32_t>(scale);
      r.mode_id = mode->GetDisplayMode();
      dl::DriverString* name = nullptr;
      char* utf8 = nullptr;
      if (!dl::failed(mode->GetName(&name)) && name) utf8 = to_utf8(name);
      if (name) dl::release_string(name);
      if (utf8) {
        copy_name(utf8, r.name);
        std::free(utf8);
      } else {
        // Without a driver name, one is built from size and rate: 1920x1080 with time scale 30000
        // and duration 1001 gives "1920x1080 29.97fps".
        std::snprintf(r.name, sizeof r.name, "%dx%d %.2ffps", r.width, r.height,
                      static_cast<double>(r.time_scale) / static_cast<double>(r.frame_duration));
      }
    }
    ++count;
    return true;
  });
  release(output);
  return count;
}

}  // namespace

extern "C" {

int32_t decklink_device_count(void) {
  dl::Iterator* iterator = CreateDeckLinkIteratorInstance();
  if (!iterator) return 0;
  std::int32_t count = 0;
  dl::Device* device = nullptr;
  // Each device the iterator yields is counted and released at once.
  while (iterator->Next(&device) == dl::kOk && device) {
    ++count;
    release(device);
  }
  release(iterator);
  return count;
}

char* decklink_device_name(int32_t index) {
  bool no_iterator = false;
  dl::Device* device = find_device(index, &no_iterator);
  if (!device) return nullptr;
  dl::DriverString* name = nullptr;
  char* result = nullptr;
  if (!dl::failed(device->GetDisplayName(&name)) && name) result = to_utf8(name);
  // The driver string is released whether or not the conversion succeeded.
  if (name) dl::release_string(name);
  release(device);
  return result;
}

void decklink_free_string(char* text) { std::free(text); }

int32_t decklink_output_mode_count(int32_t device_index) { return mode_listing(device_index, nullptr, 0); }

int32_t decklink_output_modes(int32_t device_index, DecklinkDisplayMode* modes, int32_t capacity) {
  return mode_listing(device_index, modes, capacity);
}
}  // extern "C"
