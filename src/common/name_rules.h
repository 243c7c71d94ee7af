#pragma once
// What keeps a text from being stored as a name. Stored names end up as C strings (NDI sender
// and routing names), in files other programs read and on screen as one line, so a NUL or any
// other control character in one is refused where the name comes in, before it is stored.

#include <optional>
#include <string>
#include <string_view>

namespace ovrex {

enum class NameFault { None, NulCharacter, ControlCharacter };

// The first fault of `name`: a NUL character, or another control character (U+0001..U+001F,
// U+007F, U+0080..U+009F). Bytes that are not part of well-formed UTF-8 are judged one by one.
NameFault name_fault(std::string_view name);

// "<what> contains null byte" or "<what> contains a control character"; none for a name
// without a fault.
std::optional<std::string> name_fault_message(std::string_view name, std::string_view what);

}  // namespace ovrex
