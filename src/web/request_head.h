#pragma once
// The head of a request (the request line and the header lines up to the empty line that ends
// them), checked against HTTP/1.1's message syntax as its bytes arrive, before the parser takes
// it, and what it says about the request: the target the routes see, the host it is for and how
// its body is framed.
//
// Each line is checked when its line end arrives (a control character at once): a line that ends
// in a bare LF, a bare CR, a malformed request line, a field line that is folded, starts with
// whitespace or has whitespace before its colon is refused. Empty lines before the request line
// are skipped and are no part of the head. Once the head is whole:
// - a body is framed by `Transfer-Encoding` or by `Content-Length`, never by both. Its codings
//   (all its lines read as one list) must end in a single `chunked`; a well formed list with
//   another coding before it names one that is not implemented (501); an HTTP/1.0 request may
//   carry none, as its framing could not be trusted. `Content-Length` is digits, its lines and
//   list members all of one value;
// - exactly one `Host` names the host, well formed (a host name or address, a port number maybe);
// - the target is a path ("/..."), a whole "http://" address (whose host then counts instead of
//   the `Host` value, and whose path and query are the routes' target), "*" with OPTIONS, or a
//   host and port with CONNECT;
// - HTTP/1.x with x above 1 is read as HTTP/1.1; another major version is refused (505).
// A refused request is answered by the component and its connection closed.
//
// Threading: one connection thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrex::web::detail {

// The component's own answer to a request it does not serve; the connection closes after it.
struct Refusal {
  unsigned status = 400;
  std::string_view error;
  bool operator==(const Refusal&) const = default;
};

inline constexpr Refusal kBadRequest{400, "Bad request"};
inline constexpr Refusal kMissingHost{400, "Missing Host header"};
inline constexpr Refusal kDuplicateHost{400, "More than one Host header"};
inline constexpr Refusal kInvalidHost{400, "Invalid Host header"};
inline constexpr Refusal kTooLarge{413, "Request body too large"};
inline constexpr Refusal kHeadTooLarge{431, "Request header fields too large"};
inline constexpr Refusal kCodingNotImplemented{501, "Transfer coding not implemented"};
inline constexpr Refusal kVersionNotSupported{505, "HTTP version not supported"};

struct BodyFraming {
  enum class Kind { None, Length, Chunked };
  Kind kind = Kind::None;
  std::uint64_t length = 0;  // Length: the byte count, saturated at the largest value
  bool operator==(const BodyFraming&) const = default;
};

struct RequestHead {
  std::string method;
  // What the routes see: the path and query ("/" when an address has no path), "*", or the host
  // and port of a CONNECT.
  std::string target;
  // The host (and port) the request is for, as written: the address's when the target is one,
  // the `Host` value otherwise.
  std::string authority;
  int minor_version = 1;  // 0 or 1
  // Where in the head the minor version digit of a later HTTP/1.x stands (to be read as 1);
  // none for HTTP/1.0 and HTTP/1.1.
  std::optional<std::size_t> later_minor_at;
  BodyFraming body;
  std::size_t size = 0;  // bytes from the request line to the end of the empty line
};

class RequestHeadReader {
 public:
  // `limit`: the most bytes a head may have.
  explicit RequestHeadReader(std::size_t limit) : limit_(limit) {}

  // Takes the next bytes; returns how many it used: all of them while the head is incomplete,
  // those up to its end once it is whole, none after a refusal.
  std::size_t feed(std::string_view bytes);
  // The bytes of empty lines before the request line taken since the last call; they come before
  // every byte of the head.
  std::size_t take_skipped() { return std::exchange(skipped_, 0); }

  bool whole() const { return state_ == State::Whole; }
  const std::optional<Refusal>& refusal() const { return refusal_; }
  // Complete once whole.
  const RequestHead& head() const { return head_; }

 private:
  enum class State { BeforeRequestLine, RequestLine, Fields, Whole, Refused };

  void take(char c);
  void end_line();
  void read_request_line(std::string_view line);
  void read_field_line(std::string_view line);
  void finish();
  std::optional<Refusal> check_framing();
  std::optional<Refusal> check_target(std::optional<std::string>& target_authority);
  void refuse(const Refusal& refusal);

  std::size_t limit_;
  State state_ = State::BeforeRequestLine;
  std::size_t skipped_ = 0;    // empty-line bytes not yet taken by take_skipped
  bool pending_cr_ = false;    // the last byte was a CR whose LF is still to come
  std::string line_;           // the line being read, without its line end
  std::string raw_target_;
  std::vector<std::string> hosts_;              // every `Host` value
  std::vector<std::string> transfer_codings_;   // every `Transfer-Encoding` value
  std::vector<std::string> content_lengths_;    // every `Content-Length` value
  RequestHead head_;
  std::optional<Refusal> refusal_;
};

// "host", "host:port", "[v6]:port": the form a `Host` value and an address's host part take.
// The port, when written, is a port number (port_number).
bool is_valid_authority(std::string_view text);

// The port that `digits` write: decimal digits (leading zeros too) of a value up to 65535; none
// for anything else, an empty text included.
std::optional<std::uint16_t> port_number(std::string_view digits);

}  // namespace ovrex::web::detail
