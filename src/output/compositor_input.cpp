#include "output/compositor_input.h"

#include <utility>

namespace ovrex::output {

CompositorSourceSlot CompositorSourceSlot::from_media_source(std::string name,
                                                             const std::shared_ptr<ndi::SharedMediaSource>& source,
                                                             float fps) {
  CompositorSourceSlot slot;
  slot.name = std::move(name);
  slot.fps = fps;
  if (!source) return slot;
  // Shares of the receiver's own slots: they live as long as any holder keeps the receiver.
  slot.frame = SharedFrameSlot(source, &source->latest_frame);
  slot.tally = SharedTallySlot(source, &source->tally);
  slot.frame_counter = std::shared_ptr<std::atomic<std::uint64_t>>(source, &source->frame_count);
  if (source->audio_router) {
    auto router = source->audio_router->lock();
    slot.channels = router->channels;
    slot.meter = router->meter.state();
  }
  return slot;
}

}  // namespace ovrex::output
