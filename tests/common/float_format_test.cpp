/*
 * Checks that float and double values are written as JSON text with the shortest digits that read
 * back to the same value, e.g. 1.0f / 3.0f gives 0.33333334. Whole numbers keep ".0", and
 * magnitudes below 1e-6 switch to an exponent. Doubles also switch at 1e21 and above. NaN and
 * infinities become null, since JSON has no literal for them.
 */
#include "common/float_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovrex::json {
namespace {

TEST(FloatText, Float32UsesShortestRoundTripDigitsInJsonLayout) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.5f, "0.5"},
      {0.125f, "0.125"},
      {1.0f / 3.0f, "0.33333334"},
      {0.6666667f, "0.6666667"},
      {0.17999999f, "0.17999999"},
      {-2.5f, "-2.5"},
      {123456.79f, "123456.79"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(FloatText, Float64UsesShortestRoundTripDigitsInJsonLayout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {12340000000.0, "12340000000.0"},
      {0.000001234, "0.000001234"},
      {1e-6, "0.000001"},
      {9.9e-7, "9.9e-7"},
      {1e21, "1e21"},
      {1.25e21, "1.25e21"},
      {1e20, "100000000000000000000.0"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(0.5f), "0.5"},
      {1.5e300, "1.5e300"},
      {-1e-300, "-1e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;
}

TEST(FloatText, EveryTextReadsBackAsTheSameValue) {
  const float floats[] = {0.1f, 0.2f, 1.0f / 3.0f, 2.0f / 3.0f, 0.15f, 0.35f, 0.55f, 0.66f,
                          0.667f, 1e-7f, 3.4028235e38f, 100000000.0f};
  // Each text read back with std::stof or std::stod must give the identical value, not merely a
  // close one.
  for (float f : floats) EXPECT_EQ(std::stof(format_f32(f)), f) << format_f32(f);
  const double doubles[] = {0.1, 1.0 / 3.0, 1e-7, 1.7976931348623157e308, 123.456};
  for (double d : doubles) EXPECT_EQ(std::stod(format_f64(d)), d) << format_f64(d);
}

}  // namespace
}  // namespace ovrex::json
