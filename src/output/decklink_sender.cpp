/*
 * DecklinkSender drives one DeckLink output through the C interface: start opens the device, sets
 * the SDI link, starts video in a given mode or at 1920x1080 with the configured rate, and
 * launches a thread that shows frames taken from a one-slot channel. send_video converts each
 * picture to 8-bit BGRA, fits it to the card's size and hands it to that thread, so the caller
 * never waits on the card's synchronous display. send_audio writes from the caller's thread,
 * resampling stereo to 48 kHz. stop closes the channel and joins the thread before closing the
 * handle both threads use.
 */
#include "output/decklink_sender.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "common/log.h"
#include "ndi/ndi_source.h"
#include "output/bgra_convert.h"

namespace ovrex::output {
namespace {

// One whole line on standard output.
void print_line(const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  std::size_t left = text.size();
  // write may take only part of the text, so it loops; an error or a zero-byte write ends the
  // attempt quietly.
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

constexpr std::uint32_t kCardAudioRate = 48'000;

// Maps the setting to the C interface's 0 single, 1 dual, 2 quad; an unlisted value falls back to
// single.
int link_value(config::SdiLinkConfig link) {
  switch (link) {
    case config::SdiLinkConfig::Single: return 0;
    case config::SdiLinkConfig::Dual: return 1;
    case config::SdiLinkConfig::Quad: return 2;
  }
  return 0;
}

}  // namespace

DecklinkSender::DecklinkSender(const MediaOutputSettings& settings, std::uint64_t device_index, std::uint32_t mode_id,
                               config::VideoLevels levels, config::SdiLinkConfig link)
    : device_index(device_index), mode_id(mode_id), levels(levels), link(link) {
  // Name and rate come from the sanitized copy, not from the settings as given.
  MediaOutputSettings clean = settings.sanitized();
  name = std::move(clean.name);
  fps = clean.fps;
}

DecklinkSender::~DecklinkSender() { stop(); }

Status DecklinkSender::start() {
  // A second start while running does nothing.
  if (started) return Status::success();
  const std::string index_text = std::to_string(device_index);
  log_line("[DeckLink] DecklinkSender::start \u2014 opening device index " + index_text);
  // An index beyond the C interface's range names no device (rather than a wrapped-around one).
  const std::int32_t index = device_index > static_cast<std::uint64_t>(INT32_MAX) ? -1 : static_cast<std::int32_t>(device_index);
  DecklinkOutputHandle* handle = decklink_output_open(index);
  if (handle == nullptr) {
    log_line("[DeckLink] decklink_output_open returned null for device " + index_text);
    last_failure = "Failed to open DeckLink device " + index_text;
    return make_error(*last_failure);
  }
  // A link that cannot be set is not fatal; output goes on with the card's own link.
  if (!decklink_output_set_link_config(handle, link_value(link))) {
    log_line("DeckLink: warning \u2014 failed to set SDI link config, continuing with card default");
  }
  // A mode_id of 0 means no explicit mode: 1920x1080 is requested at fps/1, with fps 0 raised to
  // 1.
  const bool video = mode_id != 0
                         ? decklink_output_start_mode(handle, mode_id)
                         : decklink_output_start(handle, 1920, 1080, static_cast<std::int32_t>(std::max(fps, 1u)), 1);
  if (!video) {
    log_line("DeckLink: failed to start output \u2014 device may not support this mode");
    // Closing here releases the device, so a failed start leaves nothing open.
    decklink_output_close(handle);
    last_failure = "Failed to start DeckLink output";
    return make_error(*last_failure);
  }
  output = handle;
  started = true;
  std::int32_t w = 0, h = 0;
  // The size is read back so send_video can fit pictures to the card; a negative value becomes 0,
  // which send_video treats as keeping the picture's own size.
  decklink_output_get_size(handle, &w, &h);
  width = static_cast<std::uint64_t>(std::max(w, 0));
  height = static_cast<std::uint64_t>(std::max(h, 0));

  // Capacity 1 lets one frame wait while the thread shows another; the thread holds the handle by
  // value and loops until recv yields nothing after frame_tx is reset.
  auto [tx, rx] = make_channel<DecklinkSendPayload>(1);
  send_thread.start_named("decklink-send", "failed to spawn decklink-send thread",
                          [rx = std::move(rx), handle]() mutable {
                            while (std::optional<DecklinkSendPayload> payload = rx.recv()) {
                              decklink_output_send_video(handle, payload->bytes.data(),
                                                         static_cast<std::int32_t>(payload->width),
                                                         static_cast<std::int32_t>(payload->height),
                                                         static_cast<std::int32_t>(payload->row_bytes));
                            }
                          });
  frame_tx.reset();
  frame_tx.emplace(std::move(tx));
  last_failure.reset();
  print_line("DeckLink: opened and started device " + index_text + " as \"" + name + "\" at " +
             std::to_string(width) + "x" + std::to_string(height));
  return Status::success();
}

void DecklinkSender::send_video(const OutputVideoFrame& frame) {
  if (!started || !frame_tx) return;
  const std::size_t w = frame.width, h = frame.height;
  // A picture without pixels, or holding fewer samples than its size needs, is dropped.
  if (w == 0 || h == 0 || frame.data.size() / 4 / w < h) return;
  staging.resize(4 * w * h);
  rgba16_to_bgra8_parallel(frame.data.data(), staging.data(), w, h, frame.flag == 1,
                           levels == config::VideoLevels::Video);

  // The card's size wins when known; a picture of another size is letterboxed into a zero-filled
  // buffer of the card's size.
  const std::size_t target_w = width != 0 ? width : w;
  const std::size_t target_h = height != 0 ? height : h;
  DecklinkSendPayload payload;
  payload.width = static_cast<std::uint32_t>(target_w);
  payload.height = static_cast<std::uint32_t>(target_h);
  payload.row_bytes = static_cast<std::uint32_t>(4 * target_w);
  if (target_w == w && target_h == h) {
    payload.bytes = staging;
  } else {
    payload.bytes.assign(4 * target_w * target_h, 0);
    letterbox_scale(staging.data(), w, h, payload.bytes.data(), target_w, target_h);
  }
  frame_tx->send(std::move(payload));  // a full slot drops the frame
}

void DecklinkSender::send_audio(const OutputAudioFrame& frame) {
  if (!started || output == nullptr || frame.frames == 0) return;
  // A block claiming more samples than it holds would be read past its end.
  if (frame.samples.size() / std::max<std::size_t>(frame.channels, 1) < frame.frames) return;
  // Counts must fit the C interface's 32-bit parameters.
  if (frame.frames > static_cast<std::size_t>(INT32_MAX) || frame.channels > static_cast<std::size_t>(INT32_MAX)) return;
  const float* samples = frame.samples.data();
  std::size_t frames = frame.frames;
  std::uint32_t rate = frame.sample_rate;
  // Only stereo with a known rate other than 48 kHz is resampled, e.g. 44100 to 48000; other input
  // passes at its own rate, which the C interface does not use.
  if (frame.channels == 2 && rate != 0 && rate != kCardAudioRate) {
    audio_resampler.set_rates(rate, kCardAudioRate);
    audio_resampler.process_into(frame.samples.first(2 * frame.frames), resampled);
    samples = resampled.data();
    frames = resampled.size() / 2;
    rate = kCardAudioRate;
    // A block that yields no whole stereo frames is skipped.
    if (frames == 0) return;
  }
  decklink_output_send_audio(output, samples, static_cast<std::int32_t>(frames),
                             static_cast<std::int32_t>(frame.channels), static_cast<std::int32_t>(rate));
}

void DecklinkSender::stop() {
  if (!started) return;
  frame_tx.reset();  // the thread shows what is still in the slot, then ends
  // Joining before closing means the thread is done with the handle before it is freed.
  send_thread.join_all();
  decklink_output_close(output);
  output = nullptr;
  started = false;
}

namespace decklink {

std::vector<DecklinkDevice> enumerate_devices() {
  std::vector<DecklinkDevice> devices;
  const std::int32_t count = decklink_device_count();
  for (std::int32_t i = 0; i < count; ++i) {
    DecklinkDevice device;
    device.index = static_cast<std::uint64_t>(i);
    // A device without a name gets a 1-based label: index 0 becomes "DeckLink 1".
    if (char* text = decklink_device_name(i)) {
      device.name = ndi::utf8_lossy(text);
      decklink_free_string(text);
    } else {
      device.name = "DeckLink " + std::to_string(i + 1);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<DecklinkOutputMode> enumerate_output_modes(std::int32_t device_index) {
  std::vector<DecklinkOutputMode> modes;
  const std::int32_t count = decklink_output_mode_count(device_index);
  if (count < 1) return modes;
  std::vector<DecklinkDisplayMode> records(static_cast<std::size_t>(count));
  std::memset(records.data(), 0, records.size() * sizeof(DecklinkDisplayMode));
  // The fill call returns the device's current total, which may differ from the earlier count, so
  // it is capped at the records allocated.
  const std::int32_t filled = std::min(decklink_output_modes(device_index, records.data(), count), count);
  for (std::int32_t i = 0; i < filled; ++i) {
    const DecklinkDisplayMode& r = records[static_cast<std::size_t>(i)];
    DecklinkOutputMode mode;
    // strnlen keeps the name within the 64-byte field even if it holds no NUL.
    mode.name = ndi::utf8_lossy(std::string_view(r.name, strnlen(r.name, sizeof r.name)));
    mode.width = r.width;
    mode.height = r.height;
    mode.time_scale = r.time_scale;
    mode.frame_duration = r.frame_duration;
    mode.mode_id = r.mode_id;
    modes.push_back(std::move(mode));
  }
  return modes;
}

}  // namespace decklink
}  // namespace ovrex::output
