/*
 * Builds and runs one launchpad's program outputs: create_encoders chooses NDI and/or DeckLink
 * senders, and OutputBridge keeps them with one start gate each, rebuilds them when the settings
 * change and retries failed starts at a paced rate. The mixer thread fills audio_queue with mixed
 * chunks; tick or tick_audio passes it the current taps, starting it when the first tap appears,
 * and then drains the queue into every encoder. A rebuild stops the mixer and replaces the queue,
 * so the next tick that carries a tap starts a new mixer on the new queue.
 */
#include "output/output_bridge.h"

#include <chrono>
#include <utility>

#include "common/log.h"
#include "output/decklink_sender.h"
#include "output/ndi_sender.h"

namespace ovrex::output {

std::vector<std::unique_ptr<MediaOutputEncoder>> create_encoders(const config::OutputTargets& targets,
                                                                 MediaOutputSettings settings) {
  std::vector<std::unique_ptr<MediaOutputEncoder>> encoders;
  const MediaOutputSettings clean = settings.sanitized();
  // List order is NDI first, then DeckLink; send_chunk and the destructor follow it.
  if (targets.ndi) encoders.push_back(std::make_unique<NdiSender>(clean));
  if (targets.decklink) {
    const std::string index = std::to_string(targets.decklink_device_index);
    log_line("[DeckLink] Creating DecklinkSender for device index " + index);
    log_line("[DeckLink] DecklinkSender::new \u2014 device=" + index + " name='" + clean.name +
             "' fps=" + std::to_string(clean.fps) + " mode_id=" + std::to_string(targets.decklink_mode_id) +
             " levels=" + std::string(config::variant_name(targets.decklink_levels)) +
             " link=" + std::string(config::variant_name(targets.decklink_link)));
    encoders.push_back(std::make_unique<DecklinkSender>(clean, targets.decklink_device_index,
                                                        targets.decklink_mode_id, targets.decklink_levels,
                                                        targets.decklink_link));
  }
  // With neither target chosen, one NDI sender is made, so the list never ends up empty.
  if (!targets.ndi && !targets.decklink) encoders.push_back(std::make_unique<NdiSender>(clean));
  return encoders;
}

// start_gates gets one gate per encoder; `settings` is stored as given, unsanitized, while an fps
// of 0 becomes 1.
OutputBridge::OutputBridge(MediaOutputSettings settings_in, config::OutputTargets targets_in, const Clock& clock_in)
    : encoders(create_encoders(targets_in, settings_in)),
      start_gates(encoders.size()),
      audio_queue(std::make_shared<AudioChunkQueue>()),
      settings(std::move(settings_in)),
      targets(targets_in),
      fps(settings->fps == 0 ? 1 : settings->fps),
      clock(&clock_in) {}

OutputBridge::~OutputBridge() {
  // The mixer thread is joined first; the encoders are then released one by one in list order.
  stop_audio_mixer();
  for (auto& encoder : encoders) encoder.reset();
}

void OutputBridge::set_settings(const MediaOutputSettings& settings_in, const config::OutputTargets& targets_in) {
  const MediaOutputSettings s = settings_in.sanitized();
  // Having no stored settings counts as a change, so the first call always rebuilds.
  const bool changed = !settings || settings->fps != s.fps || settings->name != s.name || targets.ndi != targets_in.ndi ||
                       targets.decklink != targets_in.decklink ||
                       targets.decklink_mode_id != targets_in.decklink_mode_id ||
                       targets.decklink_device_index != targets_in.decklink_device_index ||
                       targets.decklink_levels != targets_in.decklink_levels ||
                       targets.decklink_link != targets_in.decklink_link;
  // The new fps is stored even when nothing else changed, but a mixer that is already running
  // keeps the fps it was started with until it is restarted.
  fps = s.fps;
  if (!changed) return;
  // Order: the mixer and the old encoders are stopped, the new encoders are created, and only then
  // are the old ones destroyed.
  stop_audio_mixer();
  for (auto& encoder : encoders) encoder->stop();
  auto fresh = create_encoders(targets_in, s);
  for (auto& encoder : encoders) encoder.reset();
  encoders = std::move(fresh);
  start_gates.assign(encoders.size(), EncoderStartGate{});
  // Chunks still waiting in the old queue are dropped with it; audio_mixer is empty at this point,
  // so the next tick with a tap starts a mixer on this queue.
  audio_queue = std::make_shared<AudioChunkQueue>();
  settings = s;
  targets = targets_in;
}

Status OutputBridge::start_encoder(std::size_t index) {
  if (index >= encoders.size()) return make_error("No such encoder");
  // Keeps the one-gate-per-encoder rule if the lists have drifted apart.
  if (start_gates.size() != encoders.size()) start_gates.resize(encoders.size());
  EncoderStartGate& gate = start_gates[index];
  const Clock::time_point now = clock->now();
  // While the pace is holding back a retry, the last failure text is returned and start() is not
  // called.
  if (!gate.pace.due(now)) {
    return make_error(gate.failure.value_or(std::string()));
  }
  ThreadLogCapture capture;
  Status status = encoders[index]->start();
  if (status.ok()) {
    // Clearing `failure` also means start_error no longer reports this encoder.
    gate = EncoderStartGate{};  // the lines of the start (the recovery, after failures) go out
    return status;
  }
  // For example, "Failed to create NDI sender" twice in a row: the second attempt's log lines are
  // discarded.
  if (gate.failure == status.error()) capture.discard();  // the same failure again: said already
  (void)gate.pace.failed(now, kEncoderStartRetry);  // its lines go by their text, above
  // Stored only after the comparison above, so the next attempt is compared against this text.
  gate.failure = status.error();
  return status;
}

std::optional<std::string> OutputBridge::start_error() const {
  if (!enabled) return std::nullopt;
  // The first failing encoder in list order is the one reported.
  for (const EncoderStartGate& gate : start_gates) {
    if (gate.failure) return gate.failure;
  }
  return std::nullopt;
}

void OutputBridge::send_chunk(const AudioChunk& chunk) {
  // Chunks are always passed on as interleaved stereo: 2 channels, chunk.frames frames.
  const OutputAudioFrame frame{chunk.samples, 2, chunk.frames, chunk.sample_rate};
  for (auto& encoder : encoders) encoder->send_audio(frame);
}

void OutputBridge::drain_audio() {
  while (std::optional<AudioChunk> chunk = audio_queue->pop()) {
    // With no encoders the chunks are still popped, so the queue does not grow.
    if (!encoders.empty()) send_chunk(*chunk);
  }
}

void OutputBridge::tick(const std::optional<SharedAudioTapConfig>& embedded,
                        const std::optional<SharedAudioTapConfig>& external) {
  if (!enabled) return;
  // Start failures are ignored here; they show up through start_error and are retried once the
  // pace allows.
  for (std::size_t i = 0; i < encoders.size(); ++i) (void)start_encoder(i);
  tick_audio(embedded, external);
}

void OutputBridge::tick_audio(const std::optional<SharedAudioTapConfig>& embedded,
                              const std::optional<SharedAudioTapConfig>& external) {
  if (!enabled) return;
  // With no taps, a running mixer is kept alive but its taps are cleared.
  if (!embedded && !external) {
    if (audio_mixer) {
      auto guard = audio_mixer->taps->lock();
      guard->embedded.reset();
      guard->external.reset();
    }
  } else if (audio_mixer) {
    auto guard = audio_mixer->taps->lock();
    guard->embedded = embedded;
    guard->external = external;
  } else {
    // A mixer is started only when a tap is given and none is running.
    start_audio_mixer(embedded, external);
  }
  drain_audio();
}

void OutputBridge::start_audio_mixer(const std::optional<SharedAudioTapConfig>& embedded,
                                     const std::optional<SharedAudioTapConfig>& external) {
  // Stopping first keeps at most one mixer thread per bridge.
  stop_audio_mixer();
  auto taps = std::make_shared<PoisonMutex<DualTapConfig>>(DualTapConfig{embedded, external});
  audio_mixer = start_audio_mixer_thread(std::move(taps), audio_queue, fps);
}

void OutputBridge::stop_audio_mixer() {
  if (!audio_mixer) return;
  // audio_mixer is emptied before the join, so the bridge no longer refers to the thread while it
  // is being joined; the release store publishes the stop request to it.
  AudioMixerThread mixer = std::move(*audio_mixer);
  audio_mixer.reset();
  mixer.stop_flag->store(true, std::memory_order_release);
  if (mixer.handle && mixer.handle->joinable()) mixer.handle->join();
}

}  // namespace ovrex::output
