#pragma once
// Frame storage handed to the DeckLink driver around bytes the caller owns (no copy). The
// driver may keep references on its own threads, so the count is atomic; the object deletes
// itself when the last reference goes. The bytes must stay valid while the driver uses them.

#include <atomic>
#include <cstdint>

#include "decklink_driver.h"

namespace ovrex::output {

class WrappedVideoBuffer final : public decklink_driver::VideoBuffer, public decklink_driver::VideoBufferV15_3_1 {
 public:
  // One reference, the creator's.
  WrappedVideoBuffer(void* bytes, std::uint64_t size);

  decklink_driver::HResult QueryInterface(const decklink_driver::InterfaceId& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  decklink_driver::HResult GetBytes(void** out) override;
  decklink_driver::HResult GetSize(std::uint64_t* out) override;
  decklink_driver::HResult StartAccess(std::uint32_t flags) override;
  decklink_driver::HResult EndAccess(std::uint32_t flags) override;

  // Buffers alive in this process (for tests of the reference counting).
  static int live_count();

 private:
  ~WrappedVideoBuffer() override;

  void* const bytes_;
  const std::uint64_t size_;
  std::atomic<std::uint32_t> ref_count_{1};
};

}  // namespace ovrex::output
