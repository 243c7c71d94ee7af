/*
 * Trims Unicode white space from both ends of UTF-8 text. decode_at reads one well-formed sequence
 * and its code point, and is_unicode_white_space tests that code point. trim_unicode_white_space
 * walks forward from the start and backward from the end, stopping at the first sequence that is
 * not white space or does not decode.
 */
#include "config/text_trim.h"

#include <optional>

namespace ovrex::config {
namespace {

// Length of the well-formed UTF-8 sequence starting at `text[i]` and its code point.
std::optional<std::pair<size_t, char32_t>> decode_at(std::string_view text, size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: for example 0xE3 >> 4 is 0xE, so three bytes. A continuation
  // byte (10xxxxxx) as lead, or 0xF8 and above, gives 0 and is refused.
  size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return std::nullopt;
  char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin refuses overlong forms: 0xC0 0x80 decodes to 0, below the two-byte minimum 0x80.
  // Surrogates and values past 0x10FFFF are refused too.
  if (c < kMin[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair{length, c};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!d || !is_unicode_white_space(d->second)) break;
    begin += d->first;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence (at most 4 bytes).
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The decoded length must end exactly at `end`; a backward step that lands inside a malformed
    // or longer sequence stops the trim instead of cutting a character.
    auto d = decode_at(text, start);
    if (!d || start + d->first != end || !is_unicode_white_space(d->second)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ovrex::config
