// The frame storage handed to the driver around the caller's bytes.

#include <gtest/gtest.h>

#include "output/wrapped_video_buffer.h"

namespace ovrex::output {
namespace {

namespace dl = decklink_driver;

TEST(WrappedVideoBuffer, AnswersForItsTwoInterfacesAndRefusesOthers) {
  std::uint8_t bytes[16] = {};
  auto* buffer = new WrappedVideoBuffer(bytes, sizeof bytes);
  dl::VideoBuffer* first = buffer;
  // A null out-pointer is refused and takes no reference; the count check further down relies on
  // that.
  EXPECT_EQ(first->QueryInterface(dl::kIidVideoBuffer, nullptr), dl::kInvalidPointer);

  void* out = nullptr;
  EXPECT_EQ(first->QueryInterface(dl::kIidUnknown, &out), dl::kOk);
  EXPECT_EQ(out, static_cast<dl::VideoBuffer*>(buffer));
  EXPECT_EQ(first->QueryInterface(dl::kIidVideoBuffer, &out), dl::kOk);
  EXPECT_EQ(out, static_cast<dl::VideoBuffer*>(buffer));
  // The second interface is the same object seen through its other base, so it must match a
  // static_cast of buffer, not the raw address.
  EXPECT_EQ(first->QueryInterface(dl::kIidVideoBufferV15_3_1, &out), dl::kOk);
  auto* second = static_cast<dl::VideoBufferV15_3_1*>(out);
  EXPECT_EQ(second, static_cast<dl::VideoBufferV15_3_1*>(buffer));
  // out is set non-null first, so the test can see that a refused query writes nullptr into it.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(first->QueryInterface(dl::kIidOutput, &out), dl::kNoInterface);
  EXPECT_EQ(out, nullptr);

  void* seen = nullptr;
  EXPECT_EQ(second->GetBytes(&seen), dl::kOk);  // through the second base: the same object
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(second->StartAccess(0), dl::kOk);
  EXPECT_EQ(second->EndAccess(0), dl::kOk);
  // 1 at creation and 3 from the successful queries: released through either base.
  EXPECT_EQ(second->Release(), 3u);
  EXPECT_EQ(first->Release(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  // live_count counts buffers not yet destroyed, and it falls to 0 only when the last reference is
  // released.
  EXPECT_EQ(WrappedVideoBuffer::live_count(), 1);
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(WrappedVideoBuffer::live_count(), 0);
}

TEST(WrappedVideoBuffer, GivesTheCallersBytesAndSizeWithoutCopying) {
  std::uint8_t bytes[8] = {1, 2, 3};
  // The buffer must hand back the caller's own array and the size it was given.
  auto* buffer = new WrappedVideoBuffer(bytes, 8);
  dl::VideoBuffer* first = buffer;
  void* seen = nullptr;
  std::uint64_t size = 0;
  EXPECT_EQ(first->GetBytes(&seen), dl::kOk);
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(first->GetSize(&size), dl::kOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(first->GetBytes(nullptr), dl::kInvalidPointer);
  EXPECT_EQ(first->GetSize(nullptr), dl::kInvalidPointer);
  // AddRef counts up from the 1 held since creation, and the two Releases take it back down to 0.
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(WrappedVideoBuffer::live_count(), 0);
}

}  // namespace
}  // namespace ovrex::output
