#pragma once
// The capture thread of one shared receiver: pulls frames with a short time-out and publishes
// processed video, frame information, tally, counters and PTZ support through the session's
// slots, and hands audio blocks to the audio handler. It never waits for a lock.

#include <memory>

#include "common/clock.h"
#include "ndi/processed_frame.h"
#include "ndi/receiver.h"

namespace ovrex::ndi {

// Starts the capture thread of `session` (its receiver set) and returns at once. The thread is
// not joined: it ends by itself after `session->stop` is set, disconnects the receiver, marks it
// detached, drops the handler and clears `session->capture_running`. `clock` times the counter
// samples and `last_frame_ns`; it must outlive the thread. False (nothing started) when the
// system refuses a new thread.
bool spawn_capture_thread(std::shared_ptr<NdiSession> session, std::unique_ptr<AudioHandler> audio_handler,
                          const Clock& clock = system_clock());

}  // namespace ovrex::ndi
