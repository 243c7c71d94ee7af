/*
 * Builds the cleaned copy of output settings: trimmed name, frame rate at least 1.
 */
#include "output/encoder.h"

#include "common/utf8.h"

namespace ovrex::output {

MediaOutputSettings MediaOutputSettings::sanitized() const {
  return MediaOutputSettings{std::string(trim_unicode_whitespace(name)), fps == 0 ? 1u : fps};
}

}  // namespace ovrex::output
