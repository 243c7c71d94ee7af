#pragma once
// Caption templates: a viewer's label text with tokens in curly braces replaced by live values.
//
//   {source}  the source name, "No Source" without one     {viewer}  viewer index + 1
//   {fps}     the frame rate with one decimal ("25.0")      {res}     "1920x1080", empty when unknown
//   {time}    local time "%H:%M:%S"                         {date}    local date "%d/%m/%Y"
//   {tally}   "PROGRAM", "PREVIEW" or nothing
//
// Any other token, an empty one included, stays as written with its braces; a "{" without a
// closing "}" keeps the rest of the template unchanged. A template of white space only gives an
// empty caption. Time and date read the clock each time they occur.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.h"
#include "ndi/processed_frame.h"

namespace date {
class time_zone;
}

namespace ovrex::output {

using Resolution = std::pair<std::uint32_t, std::uint32_t>;  // width, height

std::string resolve_caption(std::string_view caption_template, std::size_t viewer_index,
                            std::optional<std::string_view> source_name, ndi::TallyState tally,
                            std::optional<Resolution> resolution, float fps);

// The same with the clock and the local zone given (nullptr stands for UTC).
std::string resolve_caption(std::string_view caption_template, std::size_t viewer_index,
                            std::optional<std::string_view> source_name, ndi::TallyState tally,
                            std::optional<Resolution> resolution, float fps, const Clock& clock,
                            const date::time_zone* local_zone);

}  // namespace ovrex::output
