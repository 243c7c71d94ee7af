#pragma once

#include <string>
#include <string_view>

namespace ovrex {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 bytes of one Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The code points of well-formed UTF-8 text.
std::u32string decode_utf8(std::string_view text);

}  // namespace ovrex

namespace ovrex {

// `text` without the white space (Unicode White_Space characters, ASCII ones included) at both
// ends. Bytes that are not well-formed UTF-8 count as non-space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace ovrex
