#pragma once
// The texts a viewer tile shows: its label (a caption, or the viewer number with the source name
// and details) and the details line (measured and native frame rates, transport and expected bit
// rate). Pure functions; the tile calls them on the window's main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/viewer_settings.h"
#include "core/source_slots.h"
#include "ndi/ndi_source.h"
#include "ndi/processed_frame.h"

namespace ovrex::window {

// " | 25fps" for a whole native rate (within 0.001), " | 23.98fps" otherwise, empty for a zero
// denominator or a rate of 0 or below.
std::string native_rate_text(std::int32_t numerator, std::int32_t denominator);

// The transport label: "NDI® HX2", "NDI® HX3" or "NDI®".
std::string_view transport_label(int transport_kind);

// " | {label} | {Mbps} Mbps" (or " | {label}" without an expected bit rate) for the discovered
// source whose URL is `url`; empty when none has it.
std::string transport_text(std::string_view url, const std::vector<ndi::NdiSource>& discovered,
                           const ndi::VideoFrameMeta& frame);

// " | {fps}fps", followed with frame information by the native rate and the transport texts.
std::string details_text(float measured_fps, const std::optional<ndi::VideoFrameMeta>& frame, std::string_view url,
                         const std::vector<ndi::NdiSource>& discovered);

struct TileLabelInput {
  std::size_t viewer = 0;
  std::optional<std::size_t> slot_index;
  const core::SourceSlot* slot = nullptr;  // the slot entry, null when it is gone
  // The caption stored for the slot's source, if any; shown whatever the info mode says.
  std::optional<std::string> caption_template;
  ndi::TallyState tally = ndi::TallyState::None;  // fed to the caption
  std::optional<ndi::VideoFrameMeta> frame;
  float measured_fps = 0;
  config::ViewerInfoMode info_mode = config::ViewerInfoMode::FullDetails;
  const std::vector<ndi::NdiSource>* discovered = nullptr;
};

// The label text, or none (info mode Off and no caption).
std::optional<std::string> tile_label_text(const TileLabelInput& in);

}  // namespace ovrex::window
