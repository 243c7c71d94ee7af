#pragma once
// Text shortened to a width: the longest start of it (whole characters) followed by an ellipsis.
// The width of a text is whatever the caller measures (a font, or a fixed width per character in
// tests).

#include <functional>
#include <string>
#include <string_view>

namespace ovrex::framework {

inline constexpr std::string_view kEllipsis = "\u2026";

struct FittedText {
  std::string text;
  bool shortened = false;  // the text was cut (show it whole elsewhere, a tooltip say)
  bool operator==(const FittedText&) const = default;
};

// `text` when it is at most `max_width` wide; otherwise its longest start (cut between UTF-8
// characters, white space before the cut dropped) followed by "…" that is; only "…" when no
// character fits; nothing when not even "…" does.
FittedText fit_text(std::string_view text, float max_width, const std::function<float(std::string_view)>& width_of);

}  // namespace ovrex::framework
