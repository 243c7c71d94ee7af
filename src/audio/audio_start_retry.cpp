/*
 * Paces an owner's polls of an output chain: should_poll_audio_stream decides whether this frame
 * polls at all, ensure_stream does the work, and record_audio_stream_poll updates the caller's
 * AudioStartRetry so that a failed start is retried only after kAudioStartRetry and its line
 * repeats only when its text changes.
 */
#include "audio/audio_start_retry.h"

namespace ovrex::audio {

bool should_poll_audio_stream(const AudioStartRetry& retry, bool restart_requested, bool has_stream,
                              bool start_pending, Clock::time_point now) {
  // A restart request or a start in flight skips the pace, so a device change acts at once and a
  // finished start is collected on the next frame.
  if (restart_requested || start_pending) return true;
  if (has_stream) return false;
  return retry.pace.due(now);
}

std::optional<std::string> record_audio_stream_poll(AudioStartRetry& retry, const Status& status, bool has_stream,
                                                    Clock::time_point now) {
  if (status.ok()) {
    // An ok status with no stream yet (a start still under way) leaves the pace and the last line
    // as they were.
    if (has_stream) {
      retry.pace.succeeded();
      retry.last_line.reset();
    }
    return std::nullopt;
  }
  (void)retry.pace.failed(now, kAudioStartRetry);  // written below when its text is new
  std::string line = "Audio output unavailable: " + status.error();
  if (retry.last_line == line) return std::nullopt;
  retry.last_line = line;
  return line;
}

std::vector<std::string> poll_output_stream(AudioChain& chain, AudioStartRetry& retry, Clock::time_point now) {
  std::vector<std::string> lines;
  const bool restart = chain.stream_error().load(std::memory_order_acquire);
  if (!should_poll_audio_stream(retry, restart, chain.has_stream(), chain.start_pending(), now)) return lines;
  // Read before ensure_stream so that the started line appears only in the poll where the stream
  // first shows up.
  const bool had_stream = chain.has_stream();
  const Status status = chain.ensure_stream();
  if (auto line = record_audio_stream_poll(retry, status, chain.has_stream(), now)) lines.push_back(std::move(*line));
  if (!had_stream && chain.has_stream()) {
    lines.push_back("Audio output started: " + std::to_string(chain.device_rate()) + " Hz, " +
                    std::to_string(chain.device_channels()) + " channels");
  }
  return lines;
}

}  // namespace ovrex::audio
