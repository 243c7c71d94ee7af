/*
 * Checks the version order that decides whether a release counts as newer, the texts the version
 * parser refuses, and three helpers of the HTTPS client: URL checks, Content-Length parsing and
 * status captions. Each ordering case parses both texts with parse_semver, compares them with
 * compare_semver, and reduces the result to its sign, so the tables hold only -1, 0 and 1.
 */
#include "framework/update/semver.h"

#include <gtest/gtest.h>

#include "framework/update/https_client.h"

namespace ovrex::framework::update {
namespace {

// Parse failures are reported with the offending text, so a typo in a table row shows which string
// was refused.
int order(const char* a, const char* b) {
  auto va = parse_semver(a);
  auto vb = parse_semver(b);
  EXPECT_TRUE(va.ok()) << a;
  EXPECT_TRUE(vb.ok()) << b;
  auto c = compare_semver(*va, *vb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Build metadata takes part in this order: "+build.5" ranks above no build, numeric parts compare
// as numbers (5 below 11), and "+a" ranks above "+1".
TEST(UpdateVersionOrder, FollowsSemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.0.88", "1.0.88", 0},
      {"1.0.89", "1.0.88", 1},
      {"1.1.0", "1.0.88", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.10", "1.0.9", 1},
      {"1.0.88-beta", "1.0.88", -1},
      {"1.0.88-alpha", "1.0.88-alpha.1", -1},
      {"1.0.88-alpha.1", "1.0.88-alpha.beta", -1},
      {"1.0.88-alpha.beta", "1.0.88-beta", -1},
      {"1.0.88-beta.2", "1.0.88-beta.11", -1},
      {"1.0.88-rc.1", "1.0.88", -1},
      {"1.0.88+build.5", "1.0.88", 1},
      {"1.0.88+build.5", "1.0.88+build.11", -1},
      {"1.0.88+a", "1.0.88+1", 1},
      {"1.0.88-rc.1+z", "1.0.88", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(UpdateVersionOrder, RejectsTextsThatAreNotVersions) {
  // Refused: empty text, two or four parts, leading zeros, letters in the core, a "v" prefix, and
  // empty or leading-zero pre-release or build identifiers.
  for (const char* bad : {"", "1.0", "1.0.88.1", "01.0.0", "1.0.x", "v1.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0-a..b"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
  // A refusal carries a message, not just a failed status.
  EXPECT_FALSE(parse_semver("1.0.x").error().empty());
}

TEST(UpdateUrlCheck, AcceptsAbsoluteUrlsOnly) {
  EXPECT_TRUE(check_url("https://example.com/{{target}}/x").ok());
  EXPECT_TRUE(check_url("https://127.0.0.1:4443/a").ok());
  EXPECT_FALSE(check_url("not a url").ok());
  EXPECT_FALSE(check_url("").ok());
  EXPECT_FALSE(check_url("/relative/path").ok());
  // The scheme test ignores case.
  EXPECT_TRUE(is_https_url("HTTPS://x"));
  EXPECT_FALSE(is_https_url("http://x"));
}

TEST(UpdateContentLength, ReadsUnsignedDecimalsWithOptionalPlus) {
  EXPECT_EQ(parse_content_length(std::string("123")), 123u);
  EXPECT_EQ(parse_content_length(std::string("+7")), 7u);
  EXPECT_EQ(parse_content_length(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_content_length(std::string("")), std::nullopt);
  EXPECT_EQ(parse_content_length(std::string("-1")), std::nullopt);
  // 23 digits exceed what 64 bits hold, so the value is refused rather than wrapped; the leading
  // plus of "+7" is accepted, a minus is not.
  EXPECT_EQ(parse_content_length(std::string("99999999999999999999999")), std::nullopt);
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
}

}  // namespace
}  // namespace ovrex::framework::update
