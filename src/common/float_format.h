#pragma once
// Text of floating-point numbers in JSON documents.
//
// The digits are the shortest decimal that reads back as the same value of the number's own
// type (so a 32-bit 1/3 is "0.33333334", the same value widened to 64 bits is
// "0.3333333432674408"). The layout is the one common JSON writers use:
//   - plain decimal when 1e-6 <= |v| < 1e21: "0.5", "0.000001234", "12340000000.0";
//     a whole number keeps one decimal place ("1.0", "0.0", "-0.0");
//   - otherwise exponent form with no "+" and no zero padding: "1e-7", "1.5e-7", "1e21".
// NaN and the infinities have no JSON number text; they come out as "null".

#include <string>

namespace ovrex::json {

std::string format_f32(float value);
std::string format_f64(double value);

// Appends the same text to `out`.
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);

}  // namespace ovrex::json
