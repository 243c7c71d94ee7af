/*
 * Holds the process-wide state behind the test control: tests set failure switches, scripted
 * frames and per-source overrides through `test`, and the runtime's API calls consult and report
 * into the same globals through `control`. Plain flags and counters are atomics read and written
 * without a lock, while the maps, vectors, limits and simulated redial clock are guarded by
 * g_mutex. Scripted frames queue per source name and leave in order through next_scripted, with
 * g_scripted_total kept equal to the number queued so captures can skip the lock when nothing is
 * scripted. reset returns everything to its start except the live-instance and held-frame counts.
 */
#include "test_control.h"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "rendezvous.h"

namespace ndi_loopback {

namespace {

// One counter per Call value up to and including RoutingDestroy, so each value indexes g_calls
// directly.
constexpr size_t kCalls = static_cast<size_t>(test::Call::RoutingDestroy) + 1;
// Size of every per-Kind array; index_of(kind) has to stay below it.
constexpr size_t kKinds = 4;

// Read by API calls on any thread without taking g_mutex.
std::atomic<bool> g_initialize_fails{false};
std::array<std::atomic<bool>, kKinds> g_create_fails{};
std::atomic<bool> g_routing_change_fails{false};
// Indexed by Call value and raised only by control::count.
std::array<std::atomic<uint64_t>, kCalls> g_calls{};
// Per kind, instances created minus instances destroyed.
std::array<std::atomic<int>, kKinds> g_live{};
std::atomic<int64_t> g_frames_held{0};
std::atomic<uint32_t> g_last_capture_timeout{0};
std::atomic<bool> g_thread_start_fails{false};
// Highest value ever passed to control::receiver_kept since the last reset.
std::atomic<uint64_t> g_receiver_kept_peak{0};

// Scripts and overrides, keyed by source name; guarded by g_mutex.
std::mutex g_mutex;
// A FIFO per source: script_capture pushes at the back, next_scripted pops from the front.
std::map<std::string, std::deque<test::ScriptedFrame>> g_scripts;
std::map<std::string, test::Performance> g_performance;
std::map<std::string, bool> g_ptz;
std::map<std::string, int> g_connections;
// Commands per source, held until take_ptz_commands moves them out.
std::map<std::string, std::vector<std::string>> g_ptz_log;
// In the order receivers were created, one entry each.
std::vector<test::ReceiverSettings> g_receivers_created;
std::vector<test::FinderSettings> g_finders_created;
test::Limits g_limits;
// The simulated redial clock: its end, the waits counted on it, whether a receiver met its end.
std::optional<std::chrono::milliseconds> g_redial_until;
// Sum of the simulated waits granted so far; it never exceeds g_redial_until.
std::chrono::milliseconds g_redial_elapsed{0};
std::vector<std::chrono::milliseconds> g_redial_waits;
// Set by the first wait that would have passed the end, and kept until the clock is set or reset
// again.
bool g_redial_used_up = false;
// Entries in g_scripts: lets a capture skip the lock while no test scripts anything.
std::atomic<size_t> g_scripted_total{0};

// Kind values are used directly as array indices.
size_t index_of(test::Kind kind) { return static_cast<size_t>(kind); }

// Sets (or, with nullopt, removes) the override of one source.
template <class T>
void set_override(std::map<std::string, T>& overrides, const std::string& source_name, std::optional<T> value) {
  std::lock_guard lock(g_mutex);
  // An empty optional removes the override, so the source falls back to its normal behaviour.
  if (value) {
    overrides[source_name] = *value;
  } else {
    overrides.erase(source_name);
  }
}

// The override of one source; nullopt when it has none.
template <class T>
std::optional<T> override_of(const std::map<std::string, T>& overrides, const std::string& source_name) {
  std::lock_guard lock(g_mutex);
  auto it = overrides.find(source_name);
  if (it == overrides.end()) return std::nullopt;
  return it->second;
}

}  // namespace

namespace test {

// g_live and g_frames_held are left alone, so instances and frames still alive stay balanced when
// they are later destroyed or released.
void reset() {
  g_initialize_fails = false;
  for (auto& f : g_create_fails) f = false;
  g_routing_change_fails = false;
  g_thread_start_fails = false;
  g_receiver_kept_peak = 0;
  for (auto& c : g_calls) c = 0;
  std::lock_guard lock(g_mutex);
  g_scripts.clear();
  // Zeroed under the same lock as the clear, keeping it equal to the frames actually queued.
  g_scripted_total = 0;
  g_performance.clear();
  g_ptz.clear();
  g_connections.clear();
  g_ptz_log.clear();
  g_receivers_created.clear();
  g_finders_created.clear();
  g_last_capture_timeout = 0;
  g_limits = Limits{};
  g_redial_until.reset();
  g_redial_elapsed = std::chrono::milliseconds{0};
  g_redial_waits.clear();
  g_redial_used_up = false;
}

// Each call starts a fresh simulated clock; passing nullopt makes redial_wait answer Real again.
void set_simulated_redial_clock(std::optional<std::chrono::milliseconds> until) {
  std::lock_guard lock(g_mutex);
  g_redial_until = until;
  g_redial_elapsed = std::chrono::milliseconds{0};
  g_redial_waits.clear();
  g_redial_used_up = false;
}

std::vector<std::chrono::milliseconds> simulated_redial_waits() {
  std::lock_guard lock(g_mutex);
  return g_redial_waits;
}

bool simulated_redial_time_used_up() {
  std::lock_guard lock(g_mutex);
  return g_redial_used_up;
}

void set_limits(const Limits& limits) {
  std::lock_guard lock(g_mutex);
  g_limits = limits;
}

Limits limits() {
  std::lock_guard lock(g_mutex);
  return g_limits;
}

void set_thread_start_fails(bool fails) { g_thread_start_fails = fails; }

uint64_t receiver_kept_bytes_peak() { return g_receiver_kept_peak; }

void set_initialize_fails(bool fails) { g_initialize_fails = fails; }
void set_create_fails(Kind kind, bool fails) { g_create_fails[index_of(kind)] = fails; }
void set_routing_change_fails(bool fails) { g_routing_change_fails = fails; }
uint64_t call_count(Call call) { return g_calls[static_cast<size_t>(call)]; }
int live_instances(Kind kind) { return g_live[index_of(kind)]; }
int64_t frames_held() { return g_frames_held; }

std::vector<FinderSettings> finders_created() {
  std::lock_guard lock(g_mutex);
  return g_finders_created;
}

std::vector<ReceiverSettings> receivers_created() {
  std::lock_guard lock(g_mutex);
  return g_receivers_created;
}

uint32_t last_capture_timeout() { return g_last_capture_timeout; }

ScriptedFrame ScriptedFrame::error() {
  ScriptedFrame f;
  f.type = NDIlib_frame_type_error;
  return f;
}

ScriptedFrame ScriptedFrame::status_change() {
  ScriptedFrame f;
  f.type = NDIlib_frame_type_status_change;
  return f;
}

ScriptedFrame ScriptedFrame::video_frame(int xres, int yres, NDIlib_FourCC_video_type_e fourcc, int line_stride,
                                         std::vector<uint8_t> data) {
  ScriptedFrame f;
  f.type = NDIlib_frame_type_video;
  f.video.xres = xres;
  f.video.yres = yres;
  f.video.fourcc = fourcc;
  // Every scripted video frame claims 60000/1001 (about 59.94 fps) and is progressive.
  f.video.frame_rate_N = 60000;
  f.video.frame_rate_D = 1001;
  // For example, 1920x1080 gives about 1.778; a zero or negative height gives 0 instead of
  // dividing by it.
  f.video.picture_aspect_ratio = yres > 0 ? static_cast<float>(xres) / static_cast<float>(yres) : 0.0f;
  f.video.frame_format_type = NDIlib_frame_format_type_progressive;
  f.video.line_stride_in_bytes = line_stride;
  f.video_data = std::move(data);
  return f;
}

ScriptedFrame ScriptedFrame::audio_frame(int sample_rate, int channels, int samples, int channel_stride_bytes,
                                         std::vector<float> data) {
  ScriptedFrame f;
  f.type = NDIlib_frame_type_audio;
  f.audio.sample_rate = sample_rate;
  f.audio.no_channels = channels;
  f.audio.no_samples = samples;
  f.audio.channel_stride_in_bytes = channel_stride_bytes;
  f.audio_data = std::move(data);
  return f;
}

ScriptedFrame ScriptedFrame::metadata_frame(std::optional<std::string> text) {
  ScriptedFrame f;
  f.type = NDIlib_frame_type_metadata;
  f.metadata = std::move(text);
  return f;
}

// Frames for one source come back out in the order they were scripted.
void script_capture(const std::string& source_name, ScriptedFrame frame) {
  std::lock_guard lock(g_mutex);
  g_scripts[source_name].push_back(std::move(frame));
  ++g_scripted_total;
}

// 0 for a source that was never scripted.
size_t scripted_left(const std::string& source_name) {
  std::lock_guard lock(g_mutex);
  auto it = g_scripts.find(source_name);
  return it == g_scripts.end() ? 0 : it->second.size();
}

void set_performance(const std::string& source_name, std::optional<Performance> performance) {
  set_override(g_performance, source_name, performance);
}

void set_ptz_supported(const std::string& source_name, std::optional<bool> supported) {
  set_override(g_ptz, source_name, supported);
}

void set_connections(const std::string& source_name, std::optional<int> connections) {
  set_override(g_connections, source_name, connections);
}

// Moving the list out and erasing the entry means a second call returns nothing until new commands
// are recorded.
std::vector<std::string> take_ptz_commands(const std::string& source_name) {
  std::lock_guard lock(g_mutex);
  auto it = g_ptz_log.find(source_name);
  if (it == g_ptz_log.end()) return {};
  std::vector<std::string> texts = std::move(it->second);
  g_ptz_log.erase(it);
  return texts;
}

std::string host_label() { return ndi_loopback::host_label(); }

}  // namespace test

namespace control {

void count(test::Call call) { ++g_calls[static_cast<size_t>(call)]; }
bool initialize_fails() { return g_initialize_fails; }
bool create_fails(test::Kind kind) { return g_create_fails[index_of(kind)]; }
bool routing_change_fails() { return g_routing_change_fails; }
test::Limits limits() { return test::limits(); }
bool thread_start_fails() { return g_thread_start_fails; }
// compare_exchange_weak reloads `peak` on failure, so the loop ends once the stored peak is
// already at least `bytes` or the store succeeds. With peak 100 and two threads offering 150 and
// 200, the loser retries against the winner's value and the result is 200.
void receiver_kept(uint64_t bytes) {
  uint64_t peak = g_receiver_kept_peak.load();
  while (bytes > peak && !g_receiver_kept_peak.compare_exchange_weak(peak, bytes)) {
  }
}
// Example with an end of 1000 ms: waits of 400 and 400 are Simulated and bring elapsed to 800. A
// further 200 still fits exactly (not greater than the end). A further 400 would reach 1200, so it
// is Endless, sets the used-up flag and is neither added nor recorded.
RedialWait redial_wait(std::chrono::milliseconds wait) {
  std::lock_guard lock(g_mutex);
  if (!g_redial_until) return RedialWait::Real;
  if (g_redial_elapsed + wait > *g_redial_until) {
    g_redial_used_up = true;
    return RedialWait::Endless;
  }
  g_redial_elapsed += wait;
  g_redial_waits.push_back(wait);
  return RedialWait::Simulated;
}
void finder_created(const NDIlib_find_create_t& settings) {
  // A null pointer is recorded as nullopt, so a test can tell an absent setting from an empty
  // string.
  auto text = [](const char* p) { return p ? std::optional<std::string>(p) : std::nullopt; };
  test::FinderSettings recorded{settings.show_local_sources, text(settings.groups), text(settings.extra_ips)};
  std::lock_guard lock(g_mutex);
  g_finders_created.push_back(std::move(recorded));
}

void receiver_created(const NDIlib_recv_create_v3_t& settings) {
  // Unlike the finder record, here a null pointer and an empty string are recorded the same way.
  auto text = [](const char* p) { return p ? std::string(p) : std::string(); };
  test::ReceiverSettings recorded{text(settings.source_to_connect_to.name), text(settings.source_to_connect_to.url),
                                  static_cast<int>(settings.color_format), static_cast<int>(settings.bandwidth),
                                  settings.allow_video_fields, text(settings.recv_name)};
  std::lock_guard lock(g_mutex);
  g_receivers_created.push_back(std::move(recorded));
}

// Only the most recent timeout is kept.
void capture_called(uint32_t timeout_ms) { g_last_capture_timeout = timeout_ms; }

void instance_created(test::Kind kind) { ++g_live[index_of(kind)]; }
void instance_destroyed(test::Kind kind) { --g_live[index_of(kind)]; }
void frame_held() { ++g_frames_held; }
void frame_released() { --g_frames_held; }

bool any_scripted() { return g_scripted_total != 0; }

std::optional<test::ScriptedFrame> next_scripted(const std::string& source_name) {
  // A lock-free fast path for the common case of no scripts. The lookup below, under the lock,
  // decides whether a frame is really there.
  if (g_scripted_total == 0) return std::nullopt;
  std::lock_guard lock(g_mutex);
  auto it = g_scripts.find(source_name);
  if (it == g_scripts.end() || it->second.empty()) return std::nullopt;
  test::ScriptedFrame frame = std::move(it->second.front());
  // An emptied queue stays in the map; scripted_left then reports 0 for it.
  it->second.pop_front();
  --g_scripted_total;
  return frame;
}

std::optional<test::Performance> scripted_performance(const std::string& source_name) {
  return override_of(g_performance, source_name);
}

std::optional<bool> scripted_ptz(const std::string& source_name) { return override_of(g_ptz, source_name); }

std::optional<int> scripted_connections(const std::string& source_name) {
  return override_of(g_connections, source_name);
}

void record_ptz(const std::string& source_name, std::string text) {
  std::lock_guard lock(g_mutex);
  g_ptz_log[source_name].push_back(std::move(text));
}

}  // namespace control

}  // namespace ndi_loopback
