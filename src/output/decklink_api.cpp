// The `decklink_` C interface over the DeckLink driver layer.

#include "output/decklink_api.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/log.h"
#include "decklink_driver.h"
#include "output/wrapped_video_buffer.h"

namespace dl = decklink_driver;

// The state behind each opaque handle that decklink_output_open returns. The device and its output
// interface each hold one reference, which decklink_output_close releases. The frame geometry is
// recorded when output starts.
struct DecklinkOutputHandle {
  dl::Device* device = nullptr;  // one reference held
  dl::Output* output = nullptr;  // one reference held
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Bytes per row of an 8-bit BGRA picture, four per pixel: a 1920-wide mode gives 7680.
  std::int32_t row_bytes = 0;
  // Set only by a successful start call and cleared by decklink_output_stop. While it is false,
  // the send, size and stop calls return at once.
  bool started = false;
};

namespace {

using ovrex::output::WrappedVideoBuffer;

// One "DeckLink: " line, formatted as printf does, in a single write.
__attribute__((format(printf, 1, 2))) void log_line_f(const char* format, ...) {
  // vsnprintf always terminates the buffer, so a message longer than 511 bytes is logged cut short
  // and never written past the end.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  ovrex::log_line(buffer);
}

// Widens an HResult to unsigned so it matches the %08x conversions in the log formats.
unsigned hex(dl::HResult code) { return static_cast<unsigned>(code); }

template <class T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The device at `index` (one reference for the caller). `no_iterator` tells the two failures apart.
dl::Device* find_device(std::int32_t index, bool* no_iterator) {
  *no_iterator = false;
  // Devices are numbered in the order a fresh iterator yields them: index 2 is the third device
  // returned.
  dl::Iterator* iterator = CreateDeckLinkIteratorInstance();
  if (!iterator) {
    *no_iterator = true;
    return nullptr;
  }
  dl::Device* found = nullptr;
  dl::Device* device = nullptr;
  // A negative index ends the loop before the first Next, so the result is null. Each device
  // passed over is released, and the matching one keeps its reference for the caller.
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

// Returns the requested interface with the reference QueryInterface added, or null on failure. The
// caller releases it separately from the object it asked.
template <class T>
T* query(dl::Unknown* object, const dl::InterfaceId& iid) {
  void* out = nullptr;
  if (dl::failed(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

// A driver string as newly allocated UTF-8 (malloc), or null.
char* to_utf8(dl::DriverString* text) {
  // One byte more than the longest UTF-8 form, for the terminator.
  const std::uint64_t size = dl::string_max_utf8_bytes(text) + 1;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  // On a failed conversion the buffer is freed, so callers get either null or a string they must
  // free with std::free, which decklink_free_string does.
  if (!dl::string_to_utf8(text, out, size)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

// Rate is scale / duration: for example, scale 30000 over duration 1001 gives about 29.97.
double frame_rate(dl::DisplayMode* mode) {
  std::int64_t duration = 0, scale = 0;
  mode->GetFrameRate(&duration, &scale);
  return static_cast<double>(scale) / static_cast<double>(duration);
}

// Walks the output's display modes; `visit` returns false to stop. False without an iterator.
template <class F>
bool for_each_mode(dl::Output* output, F&& visit) {
  dl::DisplayModeIterator* modes = nullptr;
  // Each mode is released right after visit returns, so visit must not keep the pointer.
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

// Copies the UTF-8 name into the 64-byte field: at most 63 bytes, never a cut character.
void copy_name(const char* utf8, char (&field)[64]) {
  std::size_t n = std::strlen(utf8);
  // A name longer than 63 bytes is cut at 63, then n moves back over UTF-8 continuation bytes
  // (10xxxxxx) until byte n starts a character. Example: if a three-byte character starts at byte
  // 61, bytes 62 and 63 are skipped, n ends at 61, and 61 bytes are copied.
  if (n > 63) {
    n = 63;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, utf8, n);
  field[n] = '\0';
}

// Only logs: when BGRA is unsupported for the mode, output still starts and a warning is written.
void check_pixel_format(dl::Output* output, std::uint32_t mode) {
  bool supported = false;
  const dl::HResult hr = output->DoesSupportVideoMode(dl::kVideoConnectionUnspecified, mode, dl::kPixelFormat8BitBGRA,
                                                      dl::kNoVideoOutputConversion, dl::kSupportedVideoModeDefault,
                                                      nullptr, &supported);
  if (dl::failed(hr) || !supported) {
    log_line_f(
        "DeckLink: WARNING - bmdFormat8BitBGRA not supported for this mode (DoesSupportVideoMode hr=0x%08x, "
        "supported=%d). Output may be black. Consider using a YUV format.",
        hex(hr), supported ? 1 : 0);
  } else {
    log_line_f("DeckLink: bmdFormat8BitBGRA confirmed supported for output.");
  }
}

// Audio is set to 48 kHz, 32-bit integer samples, two channels, continuous. A failure is logged
// and the start call still succeeds.
void enable_audio(dl::Output* output) {
  const dl::HResult hr = output->EnableAudioOutput(dl::kAudioSampleRate48kHz, dl::kAudioSampleType32BitInteger, 2,
                                                   dl::kAudioOutputStreamContinuous);
  if (dl::failed(hr)) log_line_f("DeckLink: EnableAudioOutput failed (0x%08x)", hex(hr));
}

// Scales a float sample by 2^31 and clamps at the ends: 0.5 gives 1073741824, 1.0 or more gives
// 2147483647, -1.0 or less gives the minimum, and NaN gives 0.
std::int32_t to_sample(float s) {
  if (std::isnan(s)) return 0;
  const double d = s;
  if (d >= 1.0) return 2147483647;
  if (d <= -1.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(d * 2147483648.0);  // toward zero
}

// Counts every mode of the device's output and fills at most capacity records. The returned count
// can exceed capacity, so a caller can pass null records first to learn the size. Returns 0
// without a device or output interface.
std::int32_t mode_listing(std::int32_t device_index, DecklinkDisplayMode* records, std::int32_t capacity) {
  bool no_iterator = false;
  dl::Device* device = find_device(device_index, &no_iterator);
  if (!device) return 0;
  dl::Output* output = query<dl::Output>(device, dl::kIidOutput);
  release(device);
  if (!output) return 0;
  std::int32_t count = 0;
  for_each_mode(output, [&](dl::DisplayMode* mode) {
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
        // Without a readable driver name, the record is named from its geometry and rate, for
        // example "1920x1080 25.00fps".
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

// Walks a fresh iterator to the end, releasing each device; 0 when no iterator can be made.
int32_t decklink_device_count(void) {
  dl::Iterator* iterator = CreateDeckLinkIteratorInstance();
  if (!iterator) return 0;
  std::int32_t count = 0;
  dl::Device* device = nullptr;
  while (iterator->Next(&device) == dl::kOk && device) {
    ++count;
    release(device);
  }
  release(iterator);
  return count;
}

// Null for an unknown index or an unreadable name. A non-null result must be freed with
// decklink_free_string.
char* decklink_device_name(int32_t index) {
  bool no_iterator = false;
  dl::Device* device = find_device(index, &no_iterator);
  if (!device) return nullptr;
  dl::DriverString* name = nullptr;
  char* result = nullptr;
  if (!dl::failed(device->GetDisplayName(&name)) && name) result = to_utf8(name);
  if (name) dl::release_string(name);
  release(device);
  return result;
}

void decklink_free_string(char* text) { std::free(text); }

DecklinkOutputHandle* decklink_output_open(int32_t index) {
  bool no_iterator = false;
  dl::Device* device = find_device(index, &no_iterator);
  // no_iterator is tested first so a missing driver layer is logged apart from an index past the
  // last device.
  if (no_iterator) {
    log_line_f("DeckLink: failed to create iterator (drivers not installed?)");
    return nullptr;
  }
  if (!device) {
    log_line_f("DeckLink: device index %d not found", index);
    return nullptr;
  }
  dl::Output* output = query<dl::Output>(device, dl::kIidOutput);
  if (!output) {
    log_line_f("DeckLink: device does not support output");
    release(device);
    return nullptr;
  }
  // On a failed allocation both references are released and null is returned, so every null from
  // this function leaves nothing held.
  auto* handle = new (std::nothrow) DecklinkOutputHandle{device, output, 0, 0, 0, false};
  if (!handle) {
    release(output);
    release(device);
  }
  return handle;
}

// Null records make mode_listing count without writing.
int32_t decklink_output_mode_count(int32_t device_index) { return mode_listing(device_index, nullptr, 0); }

int32_t decklink_output_modes(int32_t device_index, DecklinkDisplayMode* modes, int32_t capacity) {
  return mode_listing(device_index, modes, capacity);
}

// Enables the given mode, then finds it among the listed modes to record its size. If it is not
// listed, width, height and row_bytes keep their earlier values.
bool decklink_output_start_mode(DecklinkOutputHandle* handle, uint32_t mode_id) {
  if (!handle) return false;
  const dl::HResult hr = handle->output->EnableVideoOutput(mode_id, dl::kVideoOutputFlagDefault);
  if (dl::failed(hr)) {
    log_line_f("DeckLink: EnableVideoOutput for mode 0x%08x failed (0x%08x)", mode_id, hex(hr));
    return false;
  }
  for_each_mode(handle->output, [&](dl::DisplayMode* mode) {
    if (mode->GetDisplayMode() != mode_id) return true;
    handle->width = static_cast<std::int32_t>(mode->GetWidth());
    handle->height = static_cast<std::int32_t>(mode->GetHeight());
    handle->row_bytes = 4 * handle->width;
    return false;
  });
  check_pixel_format(handle->output, mode_id);
  enable_audio(handle->output);
  handle->started = true;
  log_line_f("DeckLink: output started %dx%d (mode 0x%08x)", handle->width, handle->height, mode_id);
  return true;
}

// Picks the first listed mode of the exact size whose rate is within 0.5 fps of
// numerator/denominator. 30000/1001 matches a 29.97 mode, and so does 30/1 when that mode comes
// first.
bool decklink_output_start(DecklinkOutputHandle* handle, int32_t width, int32_t height, int32_t rate_numerator,
                           int32_t rate_denominator) {
  if (!handle) return false;
  const double target = static_cast<double>(rate_numerator) / static_cast<double>(rate_denominator);
  bool found = false;
  std::uint32_t chosen = 0;
  for_each_mode(handle->output, [&](dl::DisplayMode* mode) {
    if (mode->GetWidth() == width && mode->GetHeight() == height && std::fabs(frame_rate(mode) - target) < 0.5) {
      chosen = mode->GetDisplayMode();
      found = true;
      return false;
    }
    return true;
  });
  if (!found) {
    log_line_f("DeckLink: no matching display mode for %dx%d @ %d/%d fps", width, height, rate_numerator,
               rate_denominator);
    return false;
  }
  const dl::HResult hr = handle->output->EnableVideoOutput(chosen, dl::kVideoOutputFlagDefault);
  if (dl::failed(hr)) {
    log_line_f("DeckLink: EnableVideoOutput failed (0x%08x)", hex(hr));
    return false;
  }
  check_pixel_format(handle->output, chosen);
  enable_audio(handle->output);
  handle->width = width;
  handle->height = height;
  handle->row_bytes = 4 * width;
  handle->started = true;
  log_line_f("DeckLink: output started %dx%d", width, height);
  return true;
}

// A link value of 0, 1 or 2 selects single, dual or quad link.
bool decklink_output_set_link_config(DecklinkOutputHandle* handle, int32_t link) {
  if (!handle) return false;
  dl::Configuration* config = query<dl::Configuration>(handle->device, dl::kIidConfiguration);
  if (!config) {
    log_line_f("DeckLink: device does not support configuration interface");
    return false;
  }
  // The unsigned cast turns negative values into large ones, so this one test rejects anything
  // outside 0..2 before it indexes kValues.
  if (static_cast<std::uint32_t>(link) > 2) {
    log_line_f("DeckLink: unknown link config %d", link);
    release(config);
    return false;
  }
  static const std::int64_t kValues[] = {dl::kLinkConfigurationSingleLink, dl::kLinkConfigurationDualLink,
                                         dl::kLinkConfigurationQuadLink};
  static const char* const kNames[] = {"Single", "Dual", "Quad"};
  const std::uint32_t value = static_cast<std::uint32_t>(kValues[link]);
  const char* name = kNames[link];

  std::int64_t current = 0;
  if (dl::failed(config->GetInt(dl::kConfigSdiOutputLinkConfiguration, &current))) current = 0;
  log_line_f("DeckLink: current SDI link config = 0x%08llx, setting to %s (0x%08x)",
             static_cast<unsigned long long>(current), name, value);
  dl::HResult hr = config->SetInt(dl::kConfigSdiOutputLinkConfiguration, value);
  if (dl::failed(hr)) {
    log_line_f("DeckLink: SetInt failed for link config (0x%08x)", hex(hr));
    release(config);
    return false;
  }
  // A failure to save preferences is logged but the call still succeeds, since SetInt took the
  // value. The readback logs what the device now reports.
  hr = config->WriteConfigurationToPreferences();
  if (dl::failed(hr)) log_line_f("DeckLink: WriteConfigurationToPreferences failed (0x%08x)", hex(hr));
  std::int64_t verified = 0;
  if (dl::failed(config->GetInt(dl::kConfigSdiOutputLinkConfiguration, &verified))) verified = 0;
  log_line_f("DeckLink: SDI link verified = 0x%08llx (expected 0x%08x)", static_cast<unsigned long long>(verified),
             value);
  release(config);
  log_line_f("DeckLink: set SDI output link to %s", name);
  return true;
}

// The caller's pixels go into a WrappedVideoBuffer and are displayed synchronously. Both the frame
// and buffer references taken here are dropped before the call returns.
bool decklink_output_send_video(DecklinkOutputHandle* handle, const uint8_t* bgra, int32_t width, int32_t height,
                                int32_t row_bytes) {
  if (!handle || !handle->started) return false;
  // Computed in 64 bits: 7680 row bytes times 1080 rows is 8,294,400.
  const std::uint64_t size = static_cast<std::uint64_t>(static_cast<std::int64_t>(row_bytes) * height);
  auto* buffer = new WrappedVideoBuffer(const_cast<uint8_t*>(bgra), size);
  dl::VideoFrame* frame = nullptr;
  dl::HResult hr = handle->output->CreateVideoFrameWithBuffer(width, height, row_bytes, dl::kPixelFormat8BitBGRA,
                                                              dl::kFrameFlagDefault, buffer, &frame);
  if (dl::failed(hr) || !frame) {
    log_line_f("DeckLink: CreateVideoFrameWithBuffer failed (0x%08x)", hex(hr));
    buffer->Release();
    return false;
  }
  hr = handle->output->DisplayVideoFrameSync(frame);
  frame->Release();
  buffer->Release();
  if (dl::failed(hr)) {
    log_line_f("DeckLink: DisplayVideoFrameSync failed (0x%08x)", hex(hr));
    return false;
  }
  return true;
}

// Converts interleaved float samples to 32-bit integers in a temporary buffer and writes them
// synchronously. The sample count is frames times channels, and the last argument is unused.
bool decklink_output_send_audio(DecklinkOutputHandle* handle, const float* samples, int32_t frames, int32_t channels,
                                int32_t) {
  if (!handle || !handle->started) return false;
  // Null samples pass only when there is nothing to convert.
  if (frames < 0 || channels < 0 || (!samples && frames > 0 && channels > 0)) return false;
  const std::size_t count = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
  // The extra byte keeps the request above zero, so an empty write is not refused over a null from
  // malloc(0).
  auto* ints = static_cast<std::int32_t*>(std::malloc(count * sizeof(std::int32_t) + 1));
  if (!ints) return false;
  for (std::size_t i = 0; i < count; ++i) ints[i] = to_sample(samples[i]);
  std::uint32_t written = 0;
  handle->output->WriteAudioSamplesSync(ints, static_cast<std::uint32_t>(frames), &written);
  std::free(ints);
  // Success means the device accepted at least one sample frame, so a partial write also counts.
  return written > 0;
}

bool decklink_output_get_size(DecklinkOutputHandle* handle, int32_t* width, int32_t* height) {
  if (!handle || !handle->started) return false;
  if (width) *width = handle->width;
  if (height) *height = handle->height;
  return true;
}

// When the size is known, displays one zeroed, all-black BGRA frame of the recorded size, then
// disables audio and video. Does nothing unless output was started.
void decklink_output_stop(DecklinkOutputHandle* handle) {
  if (!handle || !handle->started) return;
  if (handle->width >= 1 && handle->height >= 1) {
    const std::size_t bytes = 4 * static_cast<std::size_t>(handle->width) * static_cast<std::size_t>(handle->height);
    void* black = std::calloc(bytes, 1);
    if (black) {
      auto* buffer = new WrappedVideoBuffer(black, bytes);
      dl::VideoFrame* frame = nullptr;
      if (!dl::failed(handle->output->CreateVideoFrameWithBuffer(handle->width, handle->height, 4 * handle->width,
                                                                 dl::kPixelFormat8BitBGRA, dl::kFrameFlagDefault,
                                                                 buffer, &frame)) &&
          frame) {
        handle->output->DisplayVideoFrameSync(frame);
      }
      release(frame);
      buffer->Release();
      std::free(black);
    }
  }
  handle->output->DisableAudioOutput();
  handle->output->DisableVideoOutput();
  handle->started = false;
  log_line_f("DeckLink: output stopped");
}

// Stops first, which does nothing when not started, then drops both references and frees the
// handle, which must not be used afterwards.
void decklink_output_close(DecklinkOutputHandle* handle) {
  if (!handle) return;
  decklink_output_stop(handle);
  release(handle->output);
  release(handle->device);
  delete handle;
}

}  // extern "C"
