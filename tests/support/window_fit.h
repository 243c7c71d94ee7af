#pragma once
// Whether what a toolkit window drew fits its width: how far its widest item reached past the
// right edge of its content area in the last frame.

#include <string_view>

namespace ovrex::test {

// The overflow of the window named `name`, or else of the first whose name contains it (child
// windows are named after their parent, "parent/child_XXXX"): 0 or less when every item fits;
// +infinity when there is no such window. Read after the frame, before the next one starts.
float content_overflow(std::string_view name);

}  // namespace ovrex::test
