/*
 * Judges a name by its raw bytes, returning no fault, a NUL, or another control character, and
 * turns that verdict into a message.
 */
#include "common/name_rules.h"

namespace ovrex {

NameFault name_fault(std::string_view name) {
  NameFault found = NameFault::None;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // A NUL returns at once and outranks a control character found earlier: "a\x01\0" gives
    // NulCharacter.
    if (byte == 0) return NameFault::NulCharacter;
    const bool c0_or_delete = byte < 0x20 || byte == 0x7F;
    // U+0080..U+009F are written 0xC2 0x80..0x9F.
    const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    // The scan goes on after a control character, in case a NUL comes later.
    if (c0_or_delete || c1) found = NameFault::ControlCharacter;
  }
  return found;
}

std::optional<std::string> name_fault_message(std::string_view name, std::string_view what) {
  switch (name_fault(name)) {
    case NameFault::None:
      return std::nullopt;
    case NameFault::NulCharacter:
      return std::string(what) + " contains null byte";
    case NameFault::ControlCharacter:
      return std::string(what) + " contains a control character";
  }
  return std::nullopt;
}

}  // namespace ovrex
