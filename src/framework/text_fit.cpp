#include "framework/text_fit.h"

namespace ovrex::framework {
namespace {

// Whether byte `i` of `text` starts a UTF-8 character (is not a continuation byte).
bool starts_character(std::string_view text, std::size_t i) {
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

std::string_view without_trailing_spaces(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

FittedText fit_text(std::string_view text, float max_width, const std::function<float(std::string_view)>& width_of) {
  if (width_of(text) <= max_width) return {std::string(text), false};
  if (width_of(kEllipsis) > max_width) return {std::string(), true};
  // The widths grow with the length: find the longest start that still fits by halving.
  std::size_t lo = 0, hi = text.size();  // a start of `lo` bytes fits; one of `hi` does not
  auto fits = [&](std::size_t n) {
    return width_of(std::string(without_trailing_spaces(text.substr(0, n))) + std::string(kEllipsis)) <= max_width;
  };
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    while (mid > lo && !starts_character(text, mid)) --mid;
    if (mid == lo) {
      mid = lo + 1;
      while (mid < hi && !starts_character(text, mid)) ++mid;
      if (mid >= hi) break;
    }
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return {std::string(without_trailing_spaces(text.substr(0, lo))) + std::string(kEllipsis), true};
}

}  // namespace ovrex::framework
