/*
 * Works out where a frame's reduced levels sit in its `reduced` buffer and hands each one out as a
 * view. It also turns two counter samples into a difference and reads tally from metadata text by
 * searching for substrings. level() relies on both size helpers using one layout: level 1, then
 * level 2, each with 4 samples per pixel.
 */
#include "ndi/processed_frame.h"

#include <string>

namespace ovrex::ndi {

std::size_t reduced_level_offset(std::size_t width, std::size_t height, std::size_t k) {
  std::size_t samples = 0;
  // Adds up the levels before level k. For 1920 x 1080 and k = 3 that is 960*540*4 + 480*270*4 =
  // 2,073,600 + 518,400 = 2,592,000.
  for (std::size_t j = 1; j < k; ++j) samples += (width >> j) * (height >> j) * 4;
  return samples;
}

std::size_t reduced_level_samples(std::size_t width, std::size_t height) {
  // A frame under 4 rows tall would have an empty level 2, so it gets no levels at all.
  if (width < kReducedLevelMinWidth || (height >> kReducedLevels) == 0) return 0;
  return reduced_level_offset(width, height, kReducedLevels + 1);
}

FrameLevel ProcessedVideoFrame::level(std::size_t k) const {
  // Unless `reduced` is exactly the size the layout calls for and `data` holds the whole frame,
  // the offset below is never applied.
  if (k < 1 || k > kReducedLevels || reduced.empty() || reduced.size() != reduced_level_samples(width, height) ||
      data.size() < width * height * 4) {
    return {};
  }
  return {reduced.data() + reduced_level_offset(width, height, k), width >> k, height >> k};
}

namespace {
// A counter that went down was restarted, so its value is all it has counted. Now 5 with start 40
// gives 5; now 50 with start 40 gives 10.
std::int64_t counted_since(std::int64_t now, std::int64_t start) { return now >= start ? now - start : now; }
}  // namespace

ReceiverPerformance ReceiverPerformance::since(const ReceiverPerformance& start) const {
  return ReceiverPerformance{counted_since(video_frames, start.video_frames),
                             counted_since(audio_frames, start.audio_frames),
                             counted_since(metadata_frames, start.metadata_frames),
                             counted_since(dropped_video_frames, start.dropped_video_frames),
                             counted_since(dropped_audio_frames, start.dropped_audio_frames),
                             counted_since(dropped_metadata_frames, start.dropped_metadata_frames)};
}

std::string_view tally_name(TallyState state) {
  switch (state) {
    case TallyState::Program: return "Program";
    case TallyState::Preview: return "Preview";
    case TallyState::None: break;
  }
  return "None";
}

bool parse_tally(std::string_view metadata, TallyReading& out) {
  // Lower-casing ASCII letters is enough: every marker looked for is ASCII, and no other
  // character lower-cases to an ASCII letter that the markers contain.
  std::string lower(metadata);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("tally") == std::string::npos) return false;
  out.on_program = lower.find("on_program=\"true\"") != std::string::npos;
  out.on_preview = lower.find("on_preview=\"true\"") != std::string::npos;
  // Program wins when both markers are present.
  out.state = out.on_program ? TallyState::Program
                             : (out.on_preview ? TallyState::Preview : TallyState::None);
  return true;
}

}  // namespace ovrex::ndi
