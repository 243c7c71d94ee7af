#pragma once
// One launchpad's program output: its encoders (NDI, DeckLink or both), the settings they were
// made from, the queue of mixed audio chunks and the mixer thread that fills it. The output
// driver on the main thread creates bridges, applies settings, switches them on and off and
// ticks them; the output compositor feeds each enabled bridge's encoders with the composed
// pictures and the queued audio. Both reach a bridge only under its mutex (SharedOutputBridge).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "common/retry_pace.h"
#include "config/output_settings.h"
#include "output/audio_mixer.h"
#include "output/encoder.h"

namespace ovrex::output {

// The encoders for `targets`: an NDI sender when `ndi` is set, then a DeckLink sender when
// `decklink` is set (with its two "[DeckLink]" lines); one NDI sender when neither is set.
// Nothing is started.
std::vector<std::unique_ptr<MediaOutputEncoder>> create_encoders(const config::OutputTargets& targets,
                                                                 MediaOutputSettings settings);

// When an encoder's start was last tried and how it failed. A failed start is tried again at
// most once every kEncoderStartRetry; the lines an attempt writes are kept back when it fails with the same
// text as the attempt before (they are written for a new failure text and for the start that
// succeeds after failures). The latest failure text stays readable (start_error) for the status.
inline constexpr std::chrono::seconds kEncoderStartRetry{1};

struct EncoderStartGate {
  RetryPace pace;                       // after the latest failed attempt; not failing while started
  std::optional<std::string> failure;  // the latest failure's text
};

// Every field is used under the bridge's mutex, by the main thread or the output compositor.
struct OutputBridge {
  // Encoders made for the targets (not started), an empty queue, no mixer, disabled. `settings`
  // is kept as given; `fps` is raised to 1. `clock` times the start retries and must outlive
  // the bridge.
  OutputBridge(MediaOutputSettings settings, config::OutputTargets targets, const Clock& clock = system_clock());
  // Stops and joins the mixer, then destroys the encoders in list order.
  ~OutputBridge();
  OutputBridge(const OutputBridge&) = delete;
  OutputBridge& operator=(const OutputBridge&) = delete;

  // Rebuilds the encoders and the audio queue when the sanitized settings or the targets differ
  // from the stored ones (fps, name, ndi, decklink, mode, device, levels, link); the fps is taken
  // over in every case.
  void set_settings(const MediaOutputSettings& settings, const config::OutputTargets& targets);
  // The main thread's step: nothing while disabled; otherwise starts the encoders, hands the
  // taps to the mixer (starting it when a tap is given) and moves queued audio to the encoders.
  void tick(const std::optional<SharedAudioTapConfig>& embedded, const std::optional<SharedAudioTapConfig>& external);
  // The tick without the encoder starts, for a caller that must never wait on a device: the
  // output compositor starts the encoders when it feeds them.
  void tick_audio(const std::optional<SharedAudioTapConfig>& embedded,
                  const std::optional<SharedAudioTapConfig>& external);
  // Pops every queued chunk and gives it to every encoder.
  void drain_audio();
  void stop_audio_mixer();
  void start_audio_mixer(const std::optional<SharedAudioTapConfig>& embedded,
                         const std::optional<SharedAudioTapConfig>& external);

  // Starts encoder `index` through its retry gate (see EncoderStartGate).
  Status start_encoder(std::size_t index);
  // Why the enabled bridge is not (wholly) running: the failure text of the first encoder whose
  // latest start failed. None while disabled, and once every failed encoder has started.
  std::optional<std::string> start_error() const;
  // Gives one chunk to every encoder in list order.
  void send_chunk(const AudioChunk& chunk);

  std::vector<std::unique_ptr<MediaOutputEncoder>> encoders;
  std::vector<EncoderStartGate> start_gates;  // one per encoder
  std::optional<AudioMixerThread> audio_mixer;
  SharedAudioChunkQueue audio_queue;
  std::optional<MediaOutputSettings> settings;
  config::OutputTargets targets;
  std::uint32_t fps = 1;
  bool enabled = false;
  const Clock* clock;
};

using SharedOutputBridge = std::shared_ptr<PoisonMutex<OutputBridge>>;

}  // namespace ovrex::output
