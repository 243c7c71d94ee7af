/*
 * Turns a float or double into JSON number text: std::to_chars gives the shortest round-trip
 * digits in scientific form, and append_layout rewrites that text as plain decimal or exponent
 * form; non-finite values become null.
 */
#include "common/float_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace ovrex::json {
namespace {

// Lays out the shortest scientific text ("-1.5e-07") that std::to_chars gives.
void append_layout(std::string& out, std::string_view scientific) {
  // A leading minus is removed and written back first, so the layout below sees digits only; -0.0
  // arrives as "-0e+00" and comes out as "-0.0".
  bool negative = false;
  if (!scientific.empty() && scientific.front() == '-') {
    negative = true;
    scientific.remove_prefix(1);
  }
  const std::size_t e_pos = scientific.find('e');
  const std::string_view mantissa = scientific.substr(0, e_pos);
  int exponent = 0;
  const std::string_view exp_text = scientific.substr(e_pos + 1);
  // std::from_chars accepts no leading plus sign, so it is skipped; "-07" parses as -7.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                  exp_text.data() + exp_text.size(), exponent);

  // Significant digits d0 d1 d2 ...; the value is d0.d1d2... x 10^exponent.
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);

  if (negative) out.push_back('-');
  const int count = static_cast<int>(digits.size());
  // Exponent form: "1.5e-07" gives digits "15", exponent -7 and the text "1.5e-7".
  if (exponent >= 21 || exponent < -6) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(exponent));
  } else if (exponent >= 0) {
    // Digits before the point: "1.234e+10" has 11 whole digits, so four digits and seven zeros
    // give "12340000000.0".
    const int whole = exponent + 1;
    if (count <= whole) {
      out.append(digits);
      out.append(static_cast<std::size_t>(whole - count), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, static_cast<std::size_t>(whole));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(whole));
    }
  } else {
    // For example, "1.234e-06" becomes "0." followed by five zeros and then "1234".
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  }
}

template <class F>
void append_float(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  append_layout(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

void append_f32(std::string& out, float value) { append_float(out, value); }
void append_f64(std::string& out, double value) { append_float(out, value); }

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

}  // namespace ovrex::json
