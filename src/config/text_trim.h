#pragma once
// Trimming of user-given names: leading and trailing Unicode white space.

#include <string_view>

namespace ovrex::config {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without its leading and trailing Unicode white space. Text that is not well-formed
// UTF-8 is trimmed up to the first malformed sequence from either side.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace ovrex::config
