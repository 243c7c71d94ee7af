// The loopback NDI runtime's message reader: the bytes are what a source sends after its welcome.
// Every message read is converted as each colour format of a receiver would ask, so the checks
// in front of the conversion are exercised too.
#include <cstddef>
#include <cstdint>

#include "message_reader.h"
#include "ndi_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ndi_loopback;
  static BlockPool video_pool(4);
  static BlockPool audio_pool(4);
  // Small limits keep the fuzzer's allocations small; the arithmetic is the same at any limit.
  ReadLimits limits;
  limits.max_message_bytes = 4 << 20;
  limits.max_text_bytes = 64 << 10;
  MemorySource in(data, size);
  Message message;
  const int formats[] = {NDIlib_recv_color_format_BGRX_BGRA, NDIlib_recv_color_format_UYVY_BGRA,
                         NDIlib_recv_color_format_RGBX_RGBA, NDIlib_recv_color_format_UYVY_RGBA};
  for (int n = 0; n < 64; ++n) {
    ReadOutcome outcome = read_message(in, limits, video_pool, audio_pool, &message);
    if (outcome == ReadOutcome::Broken) break;
    if (outcome != ReadOutcome::Message) continue;
    if (message.type == wire::MessageType::Video) {
      convert_for_delivery(message, formats[message.video.sequence % 4], video_pool);
    }
  }
  return 0;
}
