// Inside the DeckLink C interface: the driver calls its functions share.
#pragma once

#include <cstdint>

#include "decklink_driver.h"
#include "output/decklink_api.h"

struct DecklinkOutputHandle {
  decklink_driver::Device* device = nullptr;  // one reference held
  decklink_driver::Output* output = nullptr;  // one reference held
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t row_bytes = 0;
  bool started = false;
};

namespace ovrex::output::decklink_calls {

namespace dl = decklink_driver;

// One "DeckLink: " line, formatted as printf does, in a single write.
__attribute__((format(printf, 1, 2))) void log_line_f(const char* format, ...);

inline unsigned hex(dl::HResult code) { return static_cast<unsigned>(code); }

template <class T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The device at `index` (one reference for the caller), or null; `no_iterator` tells whether
// there was no driver at all.
dl::Device* find_device(std::int32_t index, bool* no_iterator);

template <class T>
T* query(dl::Unknown* object, const dl::InterfaceId& iid) {
  void* out = nullptr;
  if (dl::failed(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

// A driver string as newly allocated UTF-8 (malloc), or null.
char* to_utf8(dl::DriverString* text);

double frame_rate(dl::DisplayMode* mode);

// Walks the output's display modes; `visit` returns false to stop. False without an iterator.
template <class F>
bool for_each_mode(dl::Output* output, F&& visit) {
  dl::DisplayModeIterator* modes = nullptr;
  if (dl::failed(output->GetDisplayModeIterator(&modes)) || !modes) return false;
  dl::DisplayMode* mode = nullptr;
  while (modes->Next(&mode) == dl::kOk && mode) {
    const bool go_on = visit(mode);
    release(mode);
    if (!go_on) break;
  }
  release(modes);
  return true;
}

}  // namespace ovrex::output::decklink_calls
