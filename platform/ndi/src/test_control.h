// The runtime's side of the test control: what the API calls consult.
#pragma once

#include <optional>
#include <string>

#include "ndi_test_control.h"

namespace ndi_loopback::control {

void count(test::Call call);
test::Limits limits();
bool thread_start_fails();
bool initialize_fails();
bool create_fails(test::Kind kind);
bool routing_change_fails();
// A receiver's kept frame data now (for receiver_kept_bytes_peak).
void receiver_kept(uint64_t bytes);

// How a receiver makes its wait before a redial.
enum class RedialWait {
  Real,       // sleep it
  Simulated,  // counted on the simulated clock: dial at once
  Endless,    // the simulated time is used up: wait until connected elsewhere or destroyed
};
RedialWait redial_wait(std::chrono::milliseconds wait);

void finder_created(const NDIlib_find_create_t& settings);
void receiver_created(const NDIlib_recv_create_v3_t& settings);
void capture_called(uint32_t timeout_ms);
void instance_created(test::Kind kind);
void instance_destroyed(test::Kind kind);
void frame_held();
void frame_released();

// True when any source has scripted results left (a cheap check before next_scripted).
bool any_scripted();
// The next scripted result for receivers of this source; nullopt when there is none.
std::optional<test::ScriptedFrame> next_scripted(const std::string& source_name);
std::optional<test::Performance> scripted_performance(const std::string& source_name);
std::optional<bool> scripted_ptz(const std::string& source_name);
std::optional<int> scripted_connections(const std::string& source_name);
void record_ptz(const std::string& source_name, std::string text);

}  // namespace ndi_loopback::control
