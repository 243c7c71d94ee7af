/*
 * Carries preview frames from the compositor to one encoder thread through a shared PreviewSlot,
 * whose mutex guards the single waiting frame and both gone flags; each side notifies the
 * condition variable after changing them. The thread takes each frame, encodes it with
 * libjpeg-turbo and replaces the shared LatestJpeg. It stops at once when the receiver is gone,
 * but after the senders are gone only once no frame waits.
 */
#include "web/preview.h"

#include <turbojpeg.h>

#include <atomic>

#include "common/thread.h"

namespace ovrex::web {

PreviewSender::~PreviewSender() {
  // A moved-from sender holds no slot and closes nothing.
  if (!slot_) return;
  {
    std::lock_guard lock(slot_->mutex);
    slot_->senders_gone = true;
  }
  slot_->changed.notify_all();
}

bool PreviewSender::try_send(PreviewFrame frame) {
  frame.clients_started = latest_->clients_started.load();
  {
    std::lock_guard lock(slot_->mutex);
    // A frame the encoder has not yet taken is kept, and this newer one is refused.
    if (slot_->receiver_gone || slot_->frame) return false;
    slot_->frame.emplace(std::move(frame));
  }
  slot_->changed.notify_one();
  return true;
}

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (handle_ != nullptr) tjDestroy(static_cast<tjhandle>(handle_));
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode_rgba(const std::uint8_t* rgba, int width, int height) {
  if (handle_ == nullptr) return make_error("JPEG encoder unavailable");
  unsigned long capacity = tjBufSize(width, height, TJSAMP_444);
  if (scratch_.size() < capacity) scratch_.resize(capacity);  // the worst case, allocated once
  unsigned char* dest = scratch_.data();
  unsigned long size = capacity;
  // Pitch 0 means rows of width times 4 bytes, and TJPF_RGBX skips the fourth byte.
  // TJFLAG_NOREALLOC keeps the library writing into scratch_, which is why scratch_ is first sized
  // to tjBufSize.
  int rc = tjCompress2(static_cast<tjhandle>(handle_), rgba, width, 0, height, TJPF_RGBX, &dest, &size,
                       TJSAMP_444, kPreviewJpegQuality, TJFLAG_NOREALLOC);
  if (rc != 0) return make_error(tjGetErrorStr2(static_cast<tjhandle>(handle_)));
  return std::vector<std::uint8_t>(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(size));
}

namespace {

void encode_loop(const std::shared_ptr<detail::PreviewSlot>& slot, const SharedLatestJpeg& latest,
                 std::atomic<std::uint64_t>& encoded) {
  JpegEncoder encoder;
  for (;;) {
    PreviewFrame frame;
    {
      std::unique_lock lock(slot->mutex);
      slot->changed.wait(lock, [&] { return slot->frame || slot->senders_gone || slot->receiver_gone; });
      if (slot->receiver_gone || !slot->frame) return;
      // Emptying the slot before encoding lets the sender offer the next frame while this one is
      // encoded outside the lock.
      frame = std::move(*slot->frame);
      slot->frame.reset();
    }
    // A short frame would be read past its end by the encoder, so it is skipped.
    if (frame.rgba.size() < kPreviewFrameBytes) continue;
    auto jpeg = encoder.encode_rgba(frame.rgba.data(), kPreviewWidth, kPreviewHeight);
    if (!jpeg) continue;  // the previous image stays
    auto guard = latest->lock();
    if (guard.poisoned()) continue;  // the new image is dropped
    *guard = PreviewJpeg{std::move(jpeg).value(), frame.clients_started};
    guard.unlock();
    encoded.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

Result<std::pair<PreviewSender, std::unique_ptr<PreviewEncoder>>> PreviewEncoder::start(SharedLatestJpeg latest) {
  auto slot = std::make_shared<detail::PreviewSlot>();
  std::unique_ptr<PreviewEncoder> encoder(new PreviewEncoder());
  encoder->slot_ = slot;
  encoder->encoded_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  try {
    // The thread owns copies of the shared pointers, never the PreviewEncoder itself.
    encoder->thread_ = std::thread([slot, latest, encoded = encoder->encoded_] {
      set_current_thread_name("mjpeg-encode");
      encode_loop(slot, latest, *encoded);
    });
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(slot->mutex);
      slot->receiver_gone = true;
    }
    return make_error(std::string("failed to spawn mjpeg-encode thread: ") + e.what());
  }
  return std::pair<PreviewSender, std::unique_ptr<PreviewEncoder>>(PreviewSender(slot, std::move(latest)),
                                                                   std::move(encoder));
}

PreviewEncoder::~PreviewEncoder() {
  {
    // Any waiting frame is dropped; a frame already being encoded is still stored before the
    // thread sees the flag. After a failed start the thread is not joinable.
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
    slot_->frame.reset();
  }
  slot_->changed.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::uint64_t PreviewEncoder::encoded() const { return encoded_->load(std::memory_order_relaxed); }

}  // namespace ovrex::web
