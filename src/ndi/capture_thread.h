#pragma once
// The capture thread of one shared receiver: pulls frames with a short time-out and publishes
// processed video, frame information, tally, counters and PTZ support through the session's
// slots, and hands audio blocks to the audio handler. It never waits for a lock. When the
// receiver loses its connection to the source, the source's tally (back to the session's
// fallback) and frame information are cleared from their slots (a busy slot is tried again at
// the next capture) and the loss is counted.

#include <chrono>
#include <cstddef>
#include <memory>

#include "common/clock.h"
#include "common/owned_threads.h"
#include "ndi/processed_frame.h"
#include "ndi/receiver.h"

namespace ovrex::ndi {

// Audio goes to the handler in blocks of at most this many samples over all channels (at least
// one sample of every channel), so what the handler builds from a block stays small however long
// a frame a source sends.
inline constexpr std::size_t kAudioBlockFloats = 64 * 1024;

// How long a new receiver is left to connect before its first capture.
inline constexpr std::chrono::milliseconds kReceiverSettleTime{50};

// Starts the capture thread of `session` (its receiver set) on `owner`, which joins it, and
// returns at once. The thread first waits `settle` (ending early when `session->stop` is set),
// then captures until `session->stop` is set; at the end it disconnects the receiver, marks it
// detached, drops the handler and clears `session->capture_running`. `clock` times the counter
// samples and `last_frame_ns`; it must outlive the thread, which the owner's join ensures when
// both belong to one object. False (nothing started) when the system refuses a new thread.
bool spawn_capture_thread(OwnedThreads& owner, std::shared_ptr<NdiSession> session,
                          std::unique_ptr<AudioHandler> audio_handler, const Clock& clock = system_clock(),
                          std::chrono::milliseconds settle = std::chrono::milliseconds(0));

}  // namespace ovrex::ndi
