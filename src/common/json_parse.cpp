// The strict text parser behind json::parse.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/utf8.h"

namespace ovrex::json {
namespace {

// Recursive-descent parser over a borrowed view, which must outlive it. i_ is the byte cursor.
// line_ and line_start_ (the offset where the current line begins) turn the cursor into 1-based
// line and column positions for messages.
class Parser {
 public:
  explicit Parser(std::string_view text) : t_(text) {}

  // Succeeds only when one value parses and nothing but blanks follows it; for `[1] x` the check
  // after skip_blanks stops at the x and reports trailing characters there.
  Status parse_document(Value& out) {
    if (Status s = parse_value(out, 0); !s) return s;
    skip_blanks();
    if (i_ < t_.size()) return fail("trailing characters");
    return {};
  }

 private:
  Position here() const {
    return Position{line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)};
  }
  Error fail(std::string message) const { return error_at(here(), std::move(message)); }
  bool at_end() const { return i_ >= t_.size(); }
  // No bounds check here: every caller tests at_end first.
  char peek() const { return t_[i_]; }

  // Only space, tab, carriage return and line feed are blanks. A line feed alone starts a new
  // line, so a lone carriage return never changes the line number.
  void skip_blanks() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        break;
      }
    }
  }

  // depth is the number of containers enclosing this value. start is recorded before dispatch so
  // later reader errors point at the value's first character. The first character alone chooses
  // the kind of value.
  Status parse_value(Value& out, int depth) {
    skip_blanks();
    if (at_end()) return fail("EOF while parsing a value");
    out.start = here();
    switch (peek()) {
      case 'n':
        out.type = Value::Type::Null;
        return expect_word("null");
      case 't':
        out.type = Value::Type::Boolean;
        out.boolean = true;
        return expect_word("true");
      case 'f':
        out.type = Value::Type::Boolean;
        out.boolean = false;
        return expect_word("false");
      case '"':
        out.type = Value::Type::String;
        return parse_string(out.text);
      case '[':
        return parse_array(out, depth);
      case '{':
        return parse_object(out, depth);
      default:
        // A leading plus sign or a bare decimal point is refused here as "expected value".
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail("expected value");
    }
  }

  // Matches the word byte by byte: `nul` at the end of the text gives the EOF message and `nulx`
  // gives "expected ident". Letters after a complete word are left for the caller, which refuses
  // them.
  Status expect_word(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != c) return fail("expected ident");
      ++i_;
    }
    return {};
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Grammar: optional minus, then a single 0 or a run of digits not starting with 0, then an
  // optional fraction and an optional exponent. So "01", "-", "1." and "1e" are all refused.
  Status parse_number(Value& out) {
    const std::size_t begin = i_;
    const bool negative = peek() == '-';
    if (negative) ++i_;
    if (at_end() || !is_digit(peek())) return fail("invalid number");
    if (peek() == '0') {
      ++i_;
      if (!at_end() && is_digit(peek())) return fail("invalid number");
    } else {
      while (!at_end() && is_digit(peek())) ++i_;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      ++i_;
      is_float = true;
      if (at_end() || !is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      is_float = true;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end() || !is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++i_;
    }
    // The literal is kept as written so read_f32 can round it straight to 32 bits.
    const std::string_view literal = t_.substr(begin, i_ - begin);
    out.type = Value::Type::Number;
    out.text = std::string(literal);
    const char* first = literal.data();
    const char* last = literal.data() + literal.size();

    double d = 0;
    // from_chars fails here only when the value is out of double range. A too-large literal is an
    // error at the number's start; a too-small one such as 1e-400 becomes a zero of the literal's
    // sign.
    if (std::from_chars(first, last, d).ec != std::errc()) {
      if (overflows(literal)) return error_at(out.start, "number out of range");
      d = negative ? -0.0 : 0.0;  // too small for a 64-bit float
    }
    out.float_value = d;
    out.number_kind = Value::NumberKind::Float;
    // Integer literals also get an exact integer reading: negatives as int64 and others as uint64.
    // When that range is exceeded, for example 18446744073709551616, the kind stays Float with
    // only float_value set. "-0" reads as Negative with value 0.
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          out.number_kind = Value::NumberKind::Negative;
          out.negative_value = v;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          out.number_kind = Value::NumberKind::Unsigned;
          out.unsigned_value = v;
        }
      }
    }
    return {};
  }

  // Whether a literal that a 64-bit float cannot hold is too large (rather than too small).
  static bool overflows(std::string_view literal) {
    // Called only on literals parse_number accepted and from_chars could not fit, so the magnitude
    // is far from zero and its sign alone decides. For "12.5e307", two integer digits and exponent
    // 307 give 308, which means overflow. For "0.001e-320", two leading fraction zeros give -320 -
    // 2 - 1 = -323, which means underflow.
    std::size_t k = literal.front() == '-' ? 1 : 0;
    long long magnitude = 0;  // decimal exponent of the first significant digit
    bool seen_digit = false;
    long long integer_digits = 0;
    long long leading_fraction_zeros = 0;
    for (; k < literal.size() && is_digit(literal[k]); ++k) {
      if (literal[k] != '0' || seen_digit) {
        seen_digit = true;
        ++integer_digits;
      }
    }
    if (k < literal.size() && literal[k] == '.') {
      for (++k; k < literal.size() && is_digit(literal[k]); ++k) {
        if (!seen_digit && literal[k] == '0')
          ++leading_fraction_zeros;
        else
          seen_digit = true;
      }
    }
    long long exponent = 0;
    if (k < literal.size() && (literal[k] == 'e' || literal[k] == 'E')) {
      ++k;
      bool exp_negative = false;
      // parse_number guaranteed a sign or digit after the e, so this index is in range.
      if (literal[k] == '+' || literal[k] == '-') exp_negative = literal[k++] == '-';
      for (; k < literal.size(); ++k) {
        // Once the exponent reaches 100000000, further digits are ignored. That keeps the long
        // long from overflowing while staying far beyond any double's range.
        if (exponent < 100000000) exponent = exponent * 10 + (literal[k] - '0');
      }
      if (exp_negative) exponent = -exponent;
    }
    magnitude = integer_digits > 0 ? integer_digits - 1 + exponent : exponent - leading_fraction_zeros - 1;
    return magnitude > 0;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Accumulates four hex digits most significant first, so "0041" gives 65. Case is ignored.
  Status parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const int digit = hex_digit(peek());
      if (digit < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(digit);
      ++i_;
    }
    return {};
  }

  // Copies raw runs between escapes, checking each run as UTF-8. Invalid bytes are reported at the
  // opening quote, while other errors are reported at the cursor. Runs can only end at ASCII
  // bytes, so a valid multibyte sequence is never split.
  Status parse_string(std::string& out) {
    const Position start = here();
    ++i_;  // opening quotation mark
    for (;;) {
      const std::size_t run = i_;
      while (!at_end()) {
        const auto c = static_cast<unsigned char>(peek());
        // The cast keeps bytes of 0x80 and above from comparing as negative, so they pass as
        // content. Raw bytes below 0x20 end the run and are refused.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      const std::string_view bytes = t_.substr(run, i_ - run);
      if (!is_valid_utf8(bytes)) return error_at(start, "invalid UTF-8 in string");
      out.append(bytes);
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
      ++i_;
      if (at_end()) return fail("EOF while parsing a string");
      const char e = peek();
      ++i_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (Status s = parse_hex4(cp); !s) return s;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (t_.substr(i_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
            i_ += 2;
            std::uint32_t low = 0;
            if (Status s = parse_hex4(low); !s) return s;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          // Step back so the error column points at the unknown escape letter, not past it.
          --i_;
          return fail("invalid escape");
      }
    }
  }

  Status parse_array(Value& out, int depth) {
    out.type = Value::Type::Array;
    // Checked before the bracket is consumed, so the error points at the bracket. The elements
    // will sit at depth + 1.
    if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
    ++i_;
    skip_blanks();
    if (!at_end() && peek() == ']') {
      // end records the closing bracket; invalid_length and "missing field" messages use it.
      out.end = here();
      ++i_;
      return {};
    }
    for (;;) {
      // The element is built in place. If it fails, the half-built tree is dropped by parse along
      // with the root.
      Value& item = out.items.emplace_back();
      if (Status s = parse_value(item, depth + 1); !s) return s;
      skip_blanks();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        ++i_;
        skip_blanks();
        // "[1,]" is refused, while "[1, 2]" continues.
        if (!at_end() && peek() == ']') return fail("trailing comma");
        continue;
      }
      if (peek() == ']') {
        out.end = here();
        ++i_;
        return {};
      }
      return fail("expected `,` or `]`");
    }
  }

  // Same layout as parse_array. Keys must be strings, and repeated keys are kept here;
  // refuse_repeated_members rejects them separately.
  Status parse_object(Value& out, int depth) {
    out.type = Value::Type::Object;
    if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded");
    ++i_;
    skip_blanks();
    if (!at_end() && peek() == '}') {
      out.end = here();
      ++i_;
      return {};
    }
    for (;;) {
      skip_blanks();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail("key must be a string");
      Member& member = out.members.emplace_back();
      // key_start is the key's opening quote; duplicate-key messages report that position.
      member.key_start = here();
      if (Status s = parse_string(member.key); !s) return s;
      skip_blanks();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++i_;
      if (Status s = parse_value(member.value, depth + 1); !s) return s;
      skip_blanks();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        ++i_;
        skip_blanks();
        if (!at_end() && peek() == '}') return fail("trailing comma");
        continue;
      }
      if (peek() == '}') {
        out.end = here();
        ++i_;
        return {};
      }
      return fail("expected `,` or `}`");
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

// On any error the partial tree is discarded and only the message is returned.
Result<Value> parse(std::string_view text) {
  Value root;
  Parser parser(text);
  if (Status s = parser.parse_document(root); !s) return make_error(s.error());
  return root;
}

}  // namespace ovrex::json
