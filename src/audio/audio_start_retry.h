#pragma once
// A local audio output that cannot be started while it is wanted (a monitored viewer, the
// diagnostic viewer's sound): the start is retried at most every 2 s, and its line on standard
// error is written only when its text changes. A raised restart request (a device change) acts at
// once, and a start under way is always collected. Every owner of an output chain polls it
// through poll_output_stream, so none of them starts a device at every frame.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chain.h"
#include "common/clock.h"
#include "common/retry_pace.h"
#include "common/result.h"

namespace ovrex::audio {

inline constexpr std::chrono::seconds kAudioStartRetry{2};

struct AudioStartRetry {
  RetryPace pace;                       // after the last failed start
  std::optional<std::string> last_line;  // the last line written
};

// Whether to poll the audio chain's stream now.
bool should_poll_audio_stream(const AudioStartRetry& retry, bool restart_requested, bool has_stream,
                              bool start_pending, Clock::time_point now);

// Records the poll's outcome; the line to write ("Audio output unavailable: " + error), when it is
// new. A stream that runs forgets the failure.
std::optional<std::string> record_audio_stream_poll(AudioStartRetry& retry, const Status& status, bool has_stream,
                                                    Clock::time_point now);

// One poll of `chain` by its owner, each frame while its output is wanted: the stream is started,
// collected or restarted when the rules above allow it, never waiting. The lines to write, in
// order: a new failure text, and "Audio output started: RATE Hz, N channels" when a stream starts.
std::vector<std::string> poll_output_stream(AudioChain& chain, AudioStartRetry& retry, Clock::time_point now);

}  // namespace ovrex::audio
