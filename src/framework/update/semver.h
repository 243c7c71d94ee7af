#pragma once
// Semantic versions (major.minor.patch, optional pre-release after "-", optional build metadata
// after "+") and their order: major, minor, patch, then pre-release (a version without one comes
// after every pre-release of it; identifiers compared one by one, numeric ones as numbers and
// before alphanumeric ones, a shorter list first when all shared identifiers are equal), then
// build metadata (none first, identifiers compared the same way).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ovrex::framework::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build-metadata identifiers
};

// The error text names what is wrong ("unexpected character 'x' after patch version number").
Result<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace ovrex::framework::update
