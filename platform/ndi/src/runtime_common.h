// Small helpers shared by the parts of the runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ndi_runtime.h"

namespace ndi_loopback {

// Now, in 100 ns units since 1970: the unit of NDI timecodes and timestamps.
inline int64_t now_100ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() /
         100;
}

// The text of a metadata record: `length` bytes (without a trailing NUL) when given, else up to
// the NUL. Empty for a null record or text.
inline std::string metadata_text(const NDIlib_metadata_frame_t* frame) {
  if (!frame || !frame->data) return std::string();
  if (frame->length > 0) {
    size_t n = static_cast<size_t>(frame->length);
    const void* nul = std::memchr(frame->data, '\0', n);
    if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - frame->data);
    return std::string(frame->data, n);
  }
  return std::string(frame->data);
}

// A NUL-terminated copy that stays where it is while it is held.
inline std::unique_ptr<char[]> c_text(std::string_view text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

inline std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

// "<ndi_tally on_program="true" on_preview="false"/>": what a receiver tells its sender.
std::string tally_xml(bool on_program, bool on_preview);
// Reads a receiver's tally text; false when the text is not one.
bool parse_tally_xml(std::string_view text, NDIlib_tally_t* tally);
// True when the text is a source's capability announcement; *ptz tells whether it offers PTZ.
bool parse_capabilities_xml(std::string_view text, bool* ptz);

}  // namespace ndi_loopback
