/*
 * Decides when to poll the audio output stream, and turns failed polls into status lines that are
 * reported only when their text changes.
 */
#include "core/audio_start_retry.h"

namespace ovrex::core {

bool should_poll_audio_stream(const AudioStartRetry& retry, bool restart_requested, bool has_stream,
                              bool start_pending, Clock::time_point now) {
  // A requested restart or a pending start is polled at once, regardless of pacing.
  if (restart_requested || start_pending) return true;
  if (has_stream) return false;
  return retry.pace.due(now);
}

std::optional<std::string> record_audio_stream_poll(AudioStartRetry& retry, const Status& status, bool has_stream,
                                                    Clock::time_point now) {
  if (status.ok()) {
    // A success with no stream leaves both the pace and the last line untouched.
    if (has_stream) {
      retry.pace.succeeded();
      retry.last_line.reset();
    }
    return std::nullopt;
  }
  (void)retry.pace.failed(now, kAudioStartRetry);  // written below when its text is new
  std::string line = "Audio output unavailable: " + status.error();
  // Repeats of the same error are suppressed; clearing last_line after a success with a stream
  // lets the same error be reported again.
  if (retry.last_line == line) return std::nullopt;
  retry.last_line = line;
  return line;
}

}  // namespace ovrex::core
