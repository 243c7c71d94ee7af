#pragma once
// Helpers for the audio tests: the start workers run on their own threads, so tests poll.

#include <chrono>
#include <functional>
#include <thread>

#include "audio/audio_chain.h"
#include "audio/fake_audio_backend.h"
#include "audio/input.h"
#include "support/wait.h"

namespace ovrex::audio::test {

using ovrex::test::eventually;

// Calls ensure_stream until no start is in flight; returns the last result.
inline Status settle(AudioChain& chain) {
  Status status = chain.ensure_stream();
  eventually([&] {
    if (!chain.start_pending()) return true;
    status = chain.ensure_stream();
    return !chain.start_pending();
  });
  return status;
}

// Runs the session's ensure_stream until no start is in flight.
inline void settle(const SharedInputSession& session) {
  eventually([&] {
    auto s = session->lock();
    s->ensure_stream();
    return !s->pending.has_value();
  });
}

inline FakeDeviceSpec output_device(std::string name, std::uint16_t channels = 2, std::uint32_t rate = 48000,
                                    SampleFormat format = SampleFormat::F32) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.output = DeviceConfig{channels, rate, format};
  return spec;
}

inline FakeDeviceSpec input_device(std::string name, std::uint16_t channels = 2, std::uint32_t rate = 48000,
                                   SampleFormat format = SampleFormat::F32) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.input = DeviceConfig{channels, rate, format};
  return spec;
}

}  // namespace ovrex::audio::test
