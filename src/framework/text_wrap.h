#pragma once
// Breaking a label into lines that fit a width. Lines break only at spaces and at line feeds,
// never inside a word (so never inside a number such as "18.75"), and a number stays on the line
// of the word that follows it ("125.98 Mbps", "30 fps", "-6.0 dB", "50 %"): a value never loses
// its unit at a line end. Pure: widths come from the caller's measure.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrex::framework {

// The width of a piece of text as it will be drawn.
using TextMeasure = std::function<float(std::string_view)>;

// The lines of `text` no wider than `width`. The spaces at a break are dropped; spaces that
// indent the text stay on its first line. A word (or a number with its unit) wider than a whole
// line is broken between two characters, so nothing is cut off; a line always holds at least one
// character. An empty text gives one empty line.
std::vector<std::string> wrap_text(std::string_view text, float width, const TextMeasure& measure);

// The least width at which wrap_text breaks `text` only at its line feeds (its widest line as
// wrap_text measures it, piece by piece).
float unbroken_width(std::string_view text, const TextMeasure& measure);

}  // namespace ovrex::framework
