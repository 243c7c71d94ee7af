/*
 * Implements the driver's reference-counted video buffer over bytes owned by the caller. A
 * process-wide atomic counts live buffers: the constructor raises it and the destructor lowers it.
 * `Release` deletes the object when its count reaches zero. `QueryInterface` hands out either base
 * interface and adds a reference for each success.
 */
#include "output/wrapped_video_buffer.h"

namespace ovrex::output {
namespace {
std::atomic<int> live_buffers{0};
}

using decklink_driver::HResult;

int WrappedVideoBuffer::live_count() { return live_buffers.load(); }

WrappedVideoBuffer::WrappedVideoBuffer(void* bytes, std::uint64_t size) : bytes_(bytes), size_(size) {
  live_buffers.fetch_add(1);
}

WrappedVideoBuffer::~WrappedVideoBuffer() { live_buffers.fetch_sub(1); }

HResult WrappedVideoBuffer::QueryInterface(const decklink_driver::InterfaceId& iid, void** out) {
  if (out == nullptr) return decklink_driver::kInvalidPointer;
  // The unknown interface and the current buffer interface both map to the VideoBuffer base. The
  // casts select the matching base subobject's address under multiple inheritance.
  if (iid == decklink_driver::kIidUnknown || iid == decklink_driver::kIidVideoBuffer) {
    *out = static_cast<decklink_driver::VideoBuffer*>(this);
  } else if (iid == decklink_driver::kIidVideoBufferV15_3_1) {
    *out = static_cast<decklink_driver::VideoBufferV15_3_1*>(this);
  } else {
    *out = nullptr;
    return decklink_driver::kNoInterface;
  }
  AddRef();
  return decklink_driver::kOk;
}

std::uint32_t WrappedVideoBuffer::AddRef() {
  return ref_count_.fetch_add(1) + 1;
}

std::uint32_t WrappedVideoBuffer::Release() {
  // `fetch_sub` returns the old value, so `count` is what remains; only the call that brings it to
  // zero deletes the object.
  std::uint32_t count = ref_count_.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}

HResult WrappedVideoBuffer::GetBytes(void** out) {
  if (out == nullptr) return decklink_driver::kInvalidPointer;
  *out = bytes_;
  return decklink_driver::kOk;
}

HResult WrappedVideoBuffer::GetSize(std::uint64_t* out) {
  if (out == nullptr) return decklink_driver::kInvalidPointer;
  *out = size_;
  return decklink_driver::kOk;
}

HResult WrappedVideoBuffer::StartAccess(std::uint32_t) { return decklink_driver::kOk; }
HResult WrappedVideoBuffer::EndAccess(std::uint32_t) { return decklink_driver::kOk; }

}  // namespace ovrex::output
