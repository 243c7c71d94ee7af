// The offline slate: the picture a tile shows while its source is offline.
#include <algorithm>
#include <cmath>

#include "output/image_file.h"
#include "output/widget_painter.h"
#include "output/widget_renderer.h"

namespace ovrex::output {

// Returns a full frame of the requested size showing the slate picture scaled to fit and centred
// on opaque black, cached per size for as long as the slate path stays the same.
ndi::SharedVideoFrame WidgetRenderer::render_offline_slate(std::uint32_t width, std::uint32_t height,
                                                           const std::optional<std::string>& slate_path) {
  // A source loaded for another path is dropped with every size made from it.
  if (!slate_source_) {
    slate_frames_.clear();
  } else if (slate_source_->path != slate_path) {
    slate_source_.reset();
    slate_frames_.clear();
  }
  // Zero-sized requests return null before any file is read.
  if (width == 0 || height == 0) return nullptr;
  if (auto it = slate_frames_.find({width, height}); it != slate_frames_.end()) return it->second;

  if (!slate_source_) {
    std::optional<Rgba8Image> image;
    if (slate_path) {
      // A file that fails to load falls back to the built-in slate, which is still stored under
      // `slate_path`.
      if (auto loaded = load_image_file(*slate_path)) image = std::move(loaded.value());
    }
    if (!image) {
      // An unreadable file is not tried again until the path changes.
      auto builtin = decode_image(builtin_offline_slate_png());
      if (!builtin) return nullptr;
      image = std::move(builtin.value());
    }
    slate_source_ = SlateSource{slate_path, std::move(*image)};
  }

  const Rgba8Image& source = slate_source_->image;
  // Fit inside the frame while keeping the aspect ratio: a 1000x500 picture into 1920x1080 gives
  // min(1.92, 2.16) = 1.92, so 1920x960 placed at x 0, y 60.
  const float scale = std::min(static_cast<float>(width) / static_cast<float>(source.width),
                               static_cast<float>(height) / static_cast<float>(source.height));
  // Truncation can give 0 for a very thin picture, so each side is kept at least 1.
  const auto scaled_width = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::trunc(scale * source.width)), 1);
  const auto scaled_height =
      std::max<std::uint32_t>(static_cast<std::uint32_t>(std::trunc(scale * source.height)), 1);
  const Rgba8Image scaled = resize_logo(source, scaled_width, scaled_height);
  if (scaled.empty()) return nullptr;

  auto frame = std::make_shared<ndi::ProcessedVideoFrame>();
  frame->width = width;
  frame->height = height;
  frame->data.resize(static_cast<std::size_t>(width) * height * 4);
  // Every pixel starts black with alpha 1023, so the bars around the picture are opaque.
  for (std::size_t i = 0; i < frame->data.size(); i += 4) {
    frame->data[i] = frame->data[i + 1] = frame->data[i + 2] = 0;
    frame->data[i + 3] = 1023;
  }
  WidgetPainter painter{frame->data, width, height};
  // An offset that would be negative is clamped to 0, so the blit starts at the frame's edge.
  const std::int64_t x = std::max<std::int64_t>(static_cast<std::int64_t>(width) - scaled.width, 0) / 2;
  const std::int64_t y = std::max<std::int64_t>(static_cast<std::int64_t>(height) - scaled.height, 0) / 2;
  painter.blit_rgba(scaled.pixels, scaled.width, scaled.height, x, y);

  ndi::SharedVideoFrame shared = std::move(frame);
  // Later calls for the same size return this frame through the lookup above.
  slate_frames_[{width, height}] = shared;
  return shared;
}

}  // namespace ovrex::output
