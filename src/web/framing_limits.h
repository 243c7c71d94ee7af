#pragma once
// The parts of a chunked body that are held to the head's byte limit (the head itself is held
// to it by web/request_head.h), measured as their bytes arrive, before the parser takes them:
// each chunk line (the size and its extensions, without the line end) and the trailers (all
// their lines, line ends included, without the empty line that ends them).
//
// They check lengths and the line ends: a bare LF ending a chunk line, the chunk data or a
// trailer line is malformed here (the parser would wait for a CR LF that does not come).
// Anything else malformed is left to the parser, which refuses it (a chunked body whose framing
// cannot be followed is measured no further).
//
// Threading: one connection thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ovrex::web::detail {

class ChunkFraming {
 public:
  explicit ChunkFraming(std::size_t limit) : limit_(limit) {}

  // Takes the next bytes of the body (those after the head); bytes after the end of the message
  // are not looked at.
  // False once a chunk line or the trailers are longer than the limit, or a line of the framing
  // ends in a bare LF (and from then on).
  bool feed(std::string_view bytes);
  bool over_limit() const { return state_ == State::OverLimit; }
  bool bare_line_feed() const { return state_ == State::BareLineFeed; }
  bool refused() const { return over_limit() || bare_line_feed(); }

 private:
  enum class State { Line, Data, DataEnd, Trailers, Done, OverLimit, BareLineFeed };

  void start_line();
  void take_line_byte(char c);
  void take_data_end_byte(char c);
  void take_trailer_byte(char c);

  std::size_t limit_;
  State state_ = State::Line;
  // The chunk line being read: its bytes so far, whether the last was a CR (also of the data's
  // line end and of a trailer line), its size digits.
  std::size_t line_bytes_ = 0;
  bool line_ends_with_cr_ = false;
  bool size_digits_done_ = false;
  bool size_seen_ = false;
  bool size_too_large_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t data_left_ = 0;  // Data: bytes of the chunk still to come
  // Trailers: the bytes of the complete trailer lines, and those of the line being read.
  std::size_t trailer_bytes_ = 0;
  std::size_t trailer_line_bytes_ = 0;
};

}  // namespace ovrex::web::detail
