#include "output/ndi_sender.h"

#include <algorithm>
#include <utility>

#include "ndi/ndi_init.h"
#include "output/uyvy_convert.h"

namespace ovrex::output {

NdiSender::NdiSender(const MediaOutputSettings& settings) {
  MediaOutputSettings clean = settings.sanitized();
  name = std::move(clean.name);
  fps = clean.fps;
}

NdiSender::~NdiSender() { stop(); }

Status NdiSender::ensure_started() {
  if (started) return Status::success();
  if (!ndi::ensure_ndi_initialized()) return make_error("Failed to initialize NDI");
  if (name.find('\0') != std::string::npos) return make_error("NDI output name contains null byte");
  // The runtime may keep the name's pointer for the life of the instance: it points into
  // `sender_name`, which stays unchanged until the instance is destroyed.
  std::optional<std::string> earlier = std::move(sender_name);
  sender_name.emplace(name);
  NDIlib_send_create_t settings{};
  settings.ndi_name = sender_name->c_str();
  settings.groups = nullptr;
  settings.clock_video = false;  // the compositor paces the output
  settings.clock_audio = false;
  NDIlib_send_instance_t instance = NDIlib_send_create(&settings);
  if (instance == nullptr) {
    sender_name = std::move(earlier);
    return make_error("Failed to create NDI sender");
  }
  sender = instance;
  started = true;
  return Status::success();
}

void NdiSender::send_video(const OutputVideoFrame& frame) {
  if (!ensure_started().ok()) return;
  if (!started || sender == nullptr) return;
  const std::size_t w = frame.width, h = frame.height;
  next_buffer.resize(2 * w * h);
  const std::size_t rows = w == 0 ? 0 : std::min(frame.data.size() / (4 * w), next_buffer.size() / (2 * w));
  rgba16_to_uyvy_parallel(frame.data.data(), next_buffer.data(), w, rows);

  NDIlib_video_frame_v2_t video{};
  video.xres = static_cast<int>(w);
  video.yres = static_cast<int>(h);
  video.fourcc = NDIlib_FourCC_video_type_UYVY;
  video.frame_rate_N = static_cast<int>(std::max<std::uint32_t>(fps, 1));
  video.frame_rate_D = 1;
  video.picture_aspect_ratio = h == 0 ? 0.0f : static_cast<float>(w) / static_cast<float>(h);
  video.frame_format_type = NDIlib_frame_format_type_progressive;
  video.timecode = NDIlib_send_timecode_synthesize;
  video.data = next_buffer.data();
  video.line_stride_in_bytes = static_cast<int>(2 * w);
  video.metadata = nullptr;
  video.timestamp = 0;
  NDIlib_send_send_video_async_v2(sender, &video);
  // The runtime reads this buffer until the next picture replaces it.
  std::swap(next_buffer, sent_buffer);
}

void NdiSender::send_audio(const OutputAudioFrame& frame) {
  if (!ensure_started().ok()) return;
  if (!started || sender == nullptr || frame.frames == 0) return;
  // A block claiming more samples than it holds would be read past its end.
  if (frame.samples.size() / std::max<std::size_t>(frame.channels, 1) < frame.frames) return;
  NDIlib_audio_frame_interleaved_32f_t audio{};
  audio.sample_rate = static_cast<int>(frame.sample_rate);
  audio.no_channels = static_cast<int>(frame.channels);
  audio.no_samples = static_cast<int>(frame.frames);
  audio.timecode = NDIlib_send_timecode_synthesize;
  audio.data = const_cast<float*>(frame.samples.data());  // the runtime only reads it
  NDIlib_util_send_send_audio_interleaved_32f(sender, &audio);
}

void NdiSender::stop() {
  if (!started) return;
  if (sender != nullptr) {
    NDIlib_send_send_video_async_v2(sender, nullptr);  // wait for the pending picture
    NDIlib_send_destroy(sender);
  }
  sender = nullptr;
  started = false;
  sender_name.reset();
}

}  // namespace ovrex::output
