#include "web/framing_limits.h"

#include <algorithm>
#include <limits>

namespace ovrex::web::detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ChunkFraming::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (state_) {
      case State::Line:
        take_line_byte(bytes[i++]);
        break;
      case State::Data: {
        const std::uint64_t skip = std::min<std::uint64_t>(data_left_, bytes.size() - i);
        i += static_cast<std::size_t>(skip);
        data_left_ -= skip;
        if (data_left_ == 0) {
          state_ = State::DataEnd;
          line_ends_with_cr_ = false;
        }
        break;
      }
      case State::DataEnd:
        take_data_end_byte(bytes[i++]);
        break;
      case State::Trailers:
        take_trailer_byte(bytes[i++]);
        break;
      case State::Done:
        return true;
      case State::OverLimit:
      case State::BareLineFeed:
        return false;
    }
  }
  return !refused();
}

void ChunkFraming::start_line() {
  state_ = State::Line;
  line_bytes_ = 0;
  line_ends_with_cr_ = false;
  size_digits_done_ = false;
  size_seen_ = false;
  size_too_large_ = false;
  size_ = 0;
}

void ChunkFraming::take_line_byte(char c) {
  if (c == '\n') {
    if (!line_ends_with_cr_) {
      state_ = State::BareLineFeed;
    } else if (!size_seen_ || size_too_large_) {
      state_ = State::Done;  // no size, or one no chunk can have: the parser refuses the body
    } else if (size_ == 0) {
      state_ = State::Trailers;
      line_ends_with_cr_ = false;
    } else {
      state_ = State::Data;
      data_left_ = size_;
    }
    return;
  }
  if (!size_digits_done_) {
    const int digit = hex_value(c);
    if (digit < 0) {
      size_digits_done_ = true;
    } else {
      if (size_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) size_too_large_ = true;
      size_ = (size_ << 4) | static_cast<std::uint64_t>(digit);
      size_seen_ = true;
    }
  }
  ++line_bytes_;
  line_ends_with_cr_ = c == '\r';
  // A CR may still turn out to be the line end.
  if (line_bytes_ - (line_ends_with_cr_ ? 1 : 0) > limit_) state_ = State::OverLimit;
}

void ChunkFraming::take_data_end_byte(char c) {
  // The data is followed by CR LF, then the next chunk line; a LF without its CR is bare, and
  // other bytes are the parser's to refuse.
  if (c == '\n' && !line_ends_with_cr_) {
    state_ = State::BareLineFeed;
  } else if (c == '\r' && !line_ends_with_cr_) {
    line_ends_with_cr_ = true;
  } else {
    start_line();
  }
}

void ChunkFraming::take_trailer_byte(char c) {
  if (c == '\n') {
    if (!line_ends_with_cr_) {
      state_ = State::BareLineFeed;
      return;
    }
    if (trailer_line_bytes_ == 1) {  // the empty line (its CR) that ends them
      state_ = State::Done;
      return;
    }
    trailer_bytes_ += trailer_line_bytes_ + 1;
    trailer_line_bytes_ = 0;
    line_ends_with_cr_ = false;
    if (trailer_bytes_ > limit_) state_ = State::OverLimit;
    return;
  }
  ++trailer_line_bytes_;
  line_ends_with_cr_ = c == '\r';
  // A line that holds more than a CR is a trailer line, which ends with at least one more byte.
  const bool field_line = !(trailer_line_bytes_ == 1 && line_ends_with_cr_);
  if (field_line && trailer_bytes_ + trailer_line_bytes_ + 1 > limit_) state_ = State::OverLimit;
}

}  // namespace ovrex::web::detail
