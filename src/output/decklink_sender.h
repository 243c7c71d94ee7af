#pragma once
// The DeckLink program output: opens the card on start, sets its SDI link, starts video (the
// configured display mode, or 1920x1080 at the output rate) with 48 kHz stereo audio, narrows
// every picture to 8-bit BGRA (optionally to the legal video range, scaled to the card's size)
// and hands it to the "decklink-send" thread through a one-frame slot: a frame that finds the
// slot full is dropped. Audio is written to the card on the caller's thread, stereo at another
// rate first converted to the card's 48 kHz.
// Also the device and mode lists that the output preferences and the web API show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "common/channel.h"
#include "common/owned_threads.h"
#include "config/output_settings.h"
#include "output/decklink_api.h"
#include "output/encoder.h"

namespace ovrex::output {

// One frame for the "decklink-send" thread: BGRA bytes, top row first, row_bytes = 4 * width.
struct DecklinkSendPayload {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t row_bytes = 0;
};

// Threading: the fields are used by one thread at a time, the one holding the owning output
// bridge's lock; the "decklink-send" thread only gets the handle and the receiving side of the
// channel, and stop joins it before the handle is closed.
struct DecklinkSender final : MediaOutputEncoder {
  DecklinkSender(const MediaOutputSettings& settings, std::uint64_t device_index, std::uint32_t mode_id,
                 config::VideoLevels levels, config::SdiLinkConfig link);
  ~DecklinkSender() override;
  DecklinkSender(const DecklinkSender&) = delete;
  DecklinkSender& operator=(const DecklinkSender&) = delete;

  // Errors: "Failed to open DeckLink device N", "Failed to start DeckLink output".
  Status start() override;
  void stop() override;
  std::string_view _name() const override { return name; }
  void send_video(const OutputVideoFrame& frame) override;
  void send_audio(const OutputAudioFrame& frame) override;

  std::string name;
  std::uint64_t device_index = 0;
  std::uint32_t mode_id = 0;  // 0: chosen by picture size and frame rate
  std::uint32_t fps = 1;
  config::VideoLevels levels = config::VideoLevels::Full;
  config::SdiLinkConfig link = config::SdiLinkConfig::Single;
  DecklinkOutputHandle* output = nullptr;
  std::uint64_t width = 0;   // the card's started picture size
  std::uint64_t height = 0;
  bool started = false;
  std::vector<std::uint8_t> staging;
  std::optional<ChannelSender<DecklinkSendPayload>> frame_tx;  // holds one frame
  OwnedThreads send_thread;  // the "decklink-send" thread while started
  // The card plays 48 kHz: stereo blocks at another rate are converted, carrying the converter's
  // state from block to block.
  audio::StereoResampler audio_resampler{0, 0};
  std::vector<float> resampled;
  // The text of the latest failed start, kept until a start succeeds, so that a caller retrying
  // on every frame can write a failure line only when it changes.
  std::optional<std::string> last_failure;
};

namespace decklink {

struct DecklinkDevice {
  std::string name;
  std::uint64_t index = 0;
};

struct DecklinkOutputMode {
  std::string name;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t time_scale = 0;
  std::int32_t frame_duration = 0;
  std::uint32_t mode_id = 0;
};

// The devices in driver order; a device without a name is "DeckLink " and its position from 1.
std::vector<DecklinkDevice> enumerate_devices();
// The output display modes of a device, in driver order; empty when there are none.
std::vector<DecklinkOutputMode> enumerate_output_modes(std::int32_t device_index);

}  // namespace decklink

}  // namespace ovrex::output
