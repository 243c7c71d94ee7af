// The `decklink_` output functions: open, link, start, show, write audio, stop and close.

#include <cmath>
#include <cstdlib>
#include <new>

#include "output/decklink_calls.h"
#include "output/wrapped_video_buffer.h"

namespace {

using namespace ovrex::output::decklink_calls;
using ovrex::output::WrappedVideoBuffer;

// Only logs whether the mode accepts 8-bit BGRA; starting goes ahead either way.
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

void enable_audio(dl::Output* output) {
  // Audio is fixed at 48 kHz, 32-bit integer, two channels; a failure is only logged, so video
  // output still starts.
  const dl::HResult hr = output->EnableAudioOutput(dl::kAudioSampleRate48kHz, dl::kAudioSampleType32BitInteger, 2,
                                                   dl::kAudioOutputStreamContinuous);
  if (dl::failed(hr)) log_line_f("DeckLink: EnableAudioOutput failed (0x%08x)", hex(hr));
}

std::int32_t to_sample(float s) {
  if (std::isnan(s)) return 0;
  const double d = s;
  // Maps [-1, 1) onto 32 bits by scaling with 2^31: 0.5 gives 1073741824, -1.0 and below give
  // INT32_MIN, 1.0 and above clamp to INT32_MAX, NaN gives 0. The largest float below 1 times 2^31
  // is 2^31 - 128, so the cast stays in range.
  if (d >= 1.0) return 2147483647;
  if (d <= -1.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(d * 2147483648.0);  // toward zero
}

}  // namespace

extern "C" {

DecklinkOutputHandle* decklink_output_open(int32_t index) {
  bool no_iterator = false;
  dl::Device* device = find_device(index, &no_iterator);
  // The missing driver is checked before the missing device so the two cases get different
  // messages.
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
  // The handle takes over both references; if it cannot be allocated they are released and null is
  // returned.
  auto* handle = new (std::nothrow) DecklinkOutputHandle{device, output, 0, 0, 0, false};
  if (!handle) {
    release(output);
    release(device);
  }
  return handle;
}

bool decklink_output_start_mode(DecklinkOutputHandle* handle, uint32_t mode_id) {
  if (!handle) return false;
  const dl::HResult hr = handle->output->EnableVideoOutput(mode_id, dl::kVideoOutputFlagDefault);
  if (dl::failed(hr)) {
    log_line_f("DeckLink: EnableVideoOutput for mode 0x%08x failed (0x%08x)", mode_id, hex(hr));
    return false;
  }
  // The size comes from the listed mode with this id; if none matches, width and height keep their
  // earlier values (0 on a fresh handle) and stop later skips its black frame.
  for_each_mode(handle->output, [&](dl::DisplayMode* mode) {
    if (mode->GetDisplayMode() != mode_id) return true;
    handle->width = static_cast<std::int32_t>(mode->GetWidth());
    handle->height = static_cast<std::int32_t>(mode->GetHeight());
    // BGRA takes 4 bytes per pixel, so a width of 1920 gives 7680 bytes per row.
    handle->row_bytes = 4 * handle->width;
    return false;
  });
  check_pixel_format(handle->output, mode_id);
  enable_audio(handle->output);
  handle->started = true;
  log_line_f("DeckLink: output started %dx%d (mode 0x%08x)", handle->width, handle->height, mode_id);
  return true;
}

bool decklink_output_start(DecklinkOutputHandle* handle, int32_t width, int32_t height, int32_t rate_numerator,
                           int32_t rate_denominator) {
  if (!handle) return false;
  const double target = static_cast<double>(rate_numerator) / static_cast<double>(rate_denominator);
  bool found = false;
  std::uint32_t chosen = 0;
  for_each_mode(handle->output, [&](dl::DisplayMode* mode) {
    // The first listed mode of that size within 0.5 fps wins: asking for 30/1 when 29.97 is listed
    // before 30 picks 29.97, since the difference is only 0.03.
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
  // The recorded size is the requested one, which equals the chosen mode's size.
  handle->width = width;
  handle->height = height;
  handle->row_bytes = 4 * width;
  handle->started = true;
  log_line_f("DeckLink: output started %dx%d", width, height);
  return true;
}

bool decklink_output_set_link_config(DecklinkOutputHandle* handle, int32_t link) {
  if (!handle) return false;
  dl::Configuration* config = query<dl::Configuration>(handle->device, dl::kIidConfiguration);
  if (!config) {
    log_line_f("DeckLink: device does not support configuration interface");
    return false;
  }
  // Casting to unsigned turns a negative link into a huge value, so one test rejects both ends;
  // the configuration interface was already obtained and is released on this path.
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
  // The current value is read only for the log; a failed read shows as 0.
  if (dl::failed(config->GetInt(dl::kConfigSdiOutputLinkConfiguration, &current))) current = 0;
  log_line_f("DeckLink: current SDI link config = 0x%08llx, setting to %s (0x%08x)",
             static_cast<unsigned long long>(current), name, value);
  dl::HResult hr = config->SetInt(dl::kConfigSdiOutputLinkConfiguration, value);
  if (dl::failed(hr)) {
    log_line_f("DeckLink: SetInt failed for link config (0x%08x)", hex(hr));
    release(config);
    return false;
  }
  // Saving to preferences and the read-back are only logged; the function returns true once SetInt
  // succeeded.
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

bool decklink_output_send_video(DecklinkOutputHandle* handle, const uint8_t* bgra, int32_t width, int32_t height,
                                int32_t row_bytes) {
  if (!handle || !handle->started) return false;
  // Computed in 64 bits, e.g. 7680 row bytes times 1080 rows gives 8294400.
  const std::uint64_t size = static_cast<std::uint64_t>(static_cast<std::int64_t>(row_bytes) * height);
  // The buffer wraps the caller's bytes without copying them, which is why they must stay valid
  // until the synchronous display returns.
  auto* buffer = new WrappedVideoBuffer(const_cast<uint8_t*>(bgra), size);
  dl::VideoFrame* frame = nullptr;
  dl::HResult hr = handle->output->CreateVideoFrameWithBuffer(width, height, row_bytes, dl::kPixelFormat8BitBGRA,
                                                              dl::kFrameFlagDefault, buffer, &frame);
  if (dl::failed(hr) || !frame) {
    log_line_f("DeckLink: CreateVideoFrameWithBuffer failed (0x%08x)", hex(hr));
    buffer->Release();
    return false;
  }
  // Blocks until the card has taken the frame; only then are the frame and the wrapping buffer
  // released, after which the caller may reuse its bytes.
  hr = handle->output->DisplayVideoFrameSync(frame);
  frame->Release();
  buffer->Release();
  if (dl::failed(hr)) {
    log_line_f("DeckLink: DisplayVideoFrameSync failed (0x%08x)", hex(hr));
    return false;
  }
  return true;
}

bool decklink_output_send_audio(DecklinkOutputHandle* handle, const float* samples, int32_t frames, int32_t channels,
                                int32_t) {
  if (!handle || !handle->started) return false;
  // Null samples are accepted only when there is nothing to convert.
  if (frames < 0 || channels < 0 || (!samples && frames > 0 && channels > 0)) return false;
  // count is samples over all channels while the driver is given frames: 256 stereo frames are 512
  // integers.
  const std::size_t count = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
  auto* ints = static_cast<std::int32_t*>(std::malloc(count * sizeof(std::int32_t) + 1));
  if (!ints) return false;
  for (std::size_t i = 0; i < count; ++i) ints[i] = to_sample(samples[i]);
  std::uint32_t written = 0;
  handle->output->WriteAudioSamplesSync(ints, static_cast<std::uint32_t>(frames), &written);
  std::free(ints);
  // True only when the driver reports at least one frame written.
  return written > 0;
}

bool decklink_output_get_size(DecklinkOutputHandle* handle, int32_t* width, int32_t* height) {
  if (!handle || !handle->started) return false;
  if (width) *width = handle->width;
  if (height) *height = handle->height;
  return true;
}

void decklink_output_stop(DecklinkOutputHandle* handle) {
  if (!handle || !handle->started) return;
  // A black frame is shown only when the size is known; the zero-filled buffer is all-zero BGRA,
  // which is black.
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
        // Shown synchronously, so the buffer and the pixel memory can be freed right after.
        handle->output->DisplayVideoFrameSync(frame);
      }
      release(frame);
      buffer->Release();
      std::free(black);
    }
  }
  // Audio and video are disabled even when no black frame could be made; clearing started makes a
  // second stop do nothing.
  handle->output->DisableAudioOutput();
  handle->output->DisableVideoOutput();
  handle->started = false;
  log_line_f("DeckLink: output stopped");
}

void decklink_output_close(DecklinkOutputHandle* handle) {
  if (!handle) return;
  // Stopping first disables the outputs before the interfaces are released, the output before the
  // device.
  decklink_output_stop(handle);
  release(handle->output);
  release(handle->device);
  delete handle;
}

}  // extern "C"
