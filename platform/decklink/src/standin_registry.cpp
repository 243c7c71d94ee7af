// The stand-in's process-wide state and its test control.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "standin.h"

namespace decklink_standin {

Registry& Registry::get() {
  static Registry* registry = new Registry();  // never destroyed: objects may outlive main's end
  return *registry;
}

// The list is rebuilt only when the value differs from the one last parsed, so later iterators
// share the same DeviceState and records keep accumulating; after a change, objects made earlier
// still hold their old DeviceState through shared_ptr.
std::optional<std::vector<std::shared_ptr<DeviceState>>> Registry::devices() {
  const char* value = std::getenv("OVREX_DECKLINK_DEVICES");
  std::lock_guard lock(mutex_);
  if (value == nullptr) return std::nullopt;
  if (!text_ || *text_ != value) {
    text_ = value;
    devices_.clear();
    int index = 0;
    for (auto& spec : parse_devices(value)) {
      auto state = std::make_shared<DeviceState>();
      state->index = index++;
      state->spec = std::move(spec);
      state->record.exists = true;
      state->record.link_value = static_cast<std::int64_t>(0x6c63736c);  // single link ('lcsl')
      devices_.push_back(std::move(state));
    }
  }
  return devices_;
}

namespace {
// Returns the key parse_devices stores for block=, so "block=start:100" delays Call::Start.
const char* call_key(test::Call call) {
  switch (call) {
    case test::Call::Open: return "open";
    case test::Call::Start: return "start";
    case test::Call::Link: return "link";
    case test::Call::Display: return "display";
  }
  return "";
}
}  // namespace

// The call is counted and marked waiting before the hold check, so a test sees waiting() rise
// while held; the block time is slept outside the lock so other calls and the test control are not
// stalled.
void Registry::enter(test::Call call, const DeviceSpec& spec) {
  {
    std::unique_lock lock(mutex_);
    ++calls_[call];
    ++waiting_[call];
    changed_.notify_all();
    changed_.wait(lock, [&] { return held_.count(call) == 0; });
    --waiting_[call];
  }
  auto it = spec.block_ms.find(call_key(call));
  if (it != spec.block_ms.end() && it->second > 0) std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
}

// Clearing text_ makes the next devices() re-parse even the same value, giving fresh records;
// clearing held_ with a notify lets waiting calls go on.
void Registry::reset() {
  std::lock_guard lock(mutex_);
  text_.reset();
  devices_.clear();
  held_.clear();
  calls_.clear();
  display_refs_ = 0;
  changed_.notify_all();
}

void Registry::hold(test::Call call) {
  std::lock_guard lock(mutex_);
  held_.insert(call);
}

void Registry::release(test::Call call) {
  std::lock_guard lock(mutex_);
  held_.erase(call);
  changed_.notify_all();
}

int Registry::waiting(test::Call call) {
  std::lock_guard lock(mutex_);
  return waiting_[call];
}

std::uint64_t Registry::calls(test::Call call) {
  std::lock_guard lock(mutex_);
  return calls_[call];
}

// The two locks are never held together; an index out of range gives a default record with exists
// false.
test::DeviceRecord Registry::record(int device) {
  std::shared_ptr<DeviceState> state;
  {
    std::lock_guard lock(mutex_);
    if (device < 0 || device >= static_cast<int>(devices_.size())) return {};
    state = devices_[device];
  }
  std::lock_guard lock(state->mutex);
  return state->record;
}

namespace test {
void reset() { Registry::get().reset(); }
DeviceRecord record(int device) { return Registry::get().record(device); }
void hold(Call call) { Registry::get().hold(call); }
void release(Call call) { Registry::get().release(call); }
int waiting(Call call) { return Registry::get().waiting(call); }
std::uint64_t calls(Call call) { return Registry::get().calls(call); }
int live_objects() { return Registry::get().live_objects(); }
std::uint32_t buffer_references_during_display() { return Registry::get().display_references(); }
}  // namespace test

}  // namespace decklink_standin
