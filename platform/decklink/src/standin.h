// Inside the DeckLink stand-in: the declared devices and their shared state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decklink_standin_control.h"

namespace decklink_standin {

struct ModeSpec {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t time_scale = 0;
  std::int64_t frame_duration = 0;
  std::uint32_t code = 0;
  std::optional<std::string> name;  // none: the mode has no name
};

struct DeviceSpec {
  std::optional<std::string> name;
  std::vector<ModeSpec> modes;
  std::set<std::string> failures;               // fail=...
  std::map<std::string, int> block_ms;          // block=CALL:MS
  bool fails(const std::string& call) const { return failures.count(call) > 0; }
};

// The preset modes, in the order a device lists them; sets "sd", "hd", "uhd" ("all") select
// ranges of this table.
const std::vector<ModeSpec>& preset_modes();

// Parses the variable's value; unknown fields and modes are skipped.
std::vector<DeviceSpec> parse_devices(const std::string& text);

// One declared device with its record, shared by the objects made for it.
struct DeviceState {
  int index = 0;
  DeviceSpec spec;
  std::mutex mutex;
  test::DeviceRecord record;  // under mutex
};

// The process-wide state: the devices of the variable's current value, the holds and counters.
class Registry {
 public:
  static Registry& get();

  // The devices of the variable's current value (rebuilt when the value changed); none when the
  // variable is not set.
  std::optional<std::vector<std::shared_ptr<DeviceState>>> devices();

  // Waits while `call` is held, then the device's declared block time for it.
  void enter(test::Call call, const DeviceSpec& spec);

  void reset();
  void hold(test::Call call);
  void release(test::Call call);
  int waiting(test::Call call);
  std::uint64_t calls(test::Call call);
  test::DeviceRecord record(int device);

  void object_made() { std::lock_guard lock(mutex_); ++live_; }
  void object_gone() { std::lock_guard lock(mutex_); --live_; }
  int live_objects() { std::lock_guard lock(mutex_); return live_; }
  void set_display_references(std::uint32_t n) { std::lock_guard lock(mutex_); display_refs_ = n; }
  std::uint32_t display_references() { std::lock_guard lock(mutex_); return display_refs_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> text_;                          // under mutex_
  std::vector<std::shared_ptr<DeviceState>> devices_;        // under mutex_
  std::set<test::Call> held_;                                // under mutex_
  std::map<test::Call, int> waiting_;                        // under mutex_
  std::map<test::Call, std::uint64_t> calls_;                // under mutex_
  int live_ = 0;                                             // under mutex_
  std::uint32_t display_refs_ = 0;                           // under mutex_
};

}  // namespace decklink_standin
