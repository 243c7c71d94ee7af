/*
 * Parses semantic version text into SemVer and orders two of them. parse_semver reads three
 * numbers with parse_number, advancing a shared position. It then splits the tail at the first '+'
 * into pre-release and build parts, and parse_identifiers cuts each part into dot-separated
 * identifiers. compare_semver compares the numbers, then the pre-release lists, and last the build
 * lists, both through compare_lists and compare_identifier.
 */
#include "framework/update/semver.h"

#include <algorithm>
#include <limits>

namespace ovrex::framework::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Reads digits from pos and leaves pos after them, so the caller can check the next character. An
// empty digit run is an error naming the character found or the end; '0' is allowed but '01' is
// not. Overflow is caught before it happens: with value 1844674407370955161 and next digit 6,
// (max-6)/10 is 1844674407370955160, smaller than value, so it fails.
Result<std::uint64_t> parse_number(std::string_view text, std::size_t& pos, const char* what) {
  std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == start) {
    if (pos >= text.size()) return make_error(std::string("unexpected end of input while parsing ") + what);
    return make_error(std::string("unexpected character '") + text[pos] + "' while parsing " + what);
  }
  std::string_view digits = text.substr(start, pos - start);
  if (digits.size() > 1 && digits[0] == '0') {
    return make_error(std::string("invalid leading zero in ") + what);
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      return make_error(std::string("value of ") + what + " exceeds the largest 64-bit number");
    }
    value = value * 10 + d;
  }
  return value;
}

// Splits on every '.', so 'a..b', a leading or trailing dot, or empty text fails as an empty
// segment. Only letters, digits and '-' are allowed. Leading zeros are refused only in all-digit
// pre-release identifiers: build '001' passes, pre-release '001' fails, '0a1' passes.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre) {
  const char* what = pre ? "pre-release identifier" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return make_error(std::string("empty identifier segment in ") + what);
    for (char c : part) {
      if (!is_ident_char(c)) return make_error(std::string("unexpected character '") + c + "' in " + what);
    }
    if (pre && all_digits(part) && part.size() > 1 && part[0] == '0') {
      return make_error("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// All-digit identifiers of any length compare as numbers without conversion, so they cannot
// overflow. After leading zeros are stripped, the shorter digit string is smaller ('9' before
// '10'). Equal values fall back to the original length, so build '1' comes before '01'. Numeric
// identifiers precede alphanumeric ones, which compare by bytes, so 'Z' comes before 'a'.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a);
  bool bn = all_digits(b);
  if (an && bn) {
    // Compare as numbers of any length: strip leading zeros, then length, then digits.
    std::string_view sa(a), sb(b);
    while (sa.size() > 1 && sa[0] == '0') sa.remove_prefix(1);
    while (sb.size() > 1 && sb[0] == '0') sb.remove_prefix(1);
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Compares pairwise; when one list is a prefix of the other the shorter comes first, so ['alpha']
// precedes ['alpha','1'].
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return make_error("empty string, expected a semver version");
  SemVer v;
  std::size_t pos = 0;
  auto major = parse_number(text, pos, "major version number");
  if (!major) return major.failure();
  if (pos >= text.size() || text[pos] != '.') return make_error("expected '.' after major version number");
  ++pos;
  auto minor = parse_number(text, pos, "minor version number");
  if (!minor) return minor.failure();
  if (pos >= text.size() || text[pos] != '.') return make_error("expected '.' after minor version number");
  ++pos;
  auto patch = parse_number(text, pos, "patch version number");
  if (!patch) return patch.failure();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  std::string_view rest = text.substr(pos);
  if (!rest.empty() && rest[0] != '-' && rest[0] != '+') {
    return make_error(std::string("unexpected character '") + rest[0] + "' after patch version number");
  }
  std::size_t plus = rest.find('+');
  if (!rest.empty() && rest[0] == '-') {
    // A '-' tail is pre-release up to the first '+': for '-rc.1+build.5', pre is 'rc.1' and build
    // is 'build.5'. In '1.2.3+a-b' the tail starts with '+', so 'a-b' is all build metadata.
    std::string_view pre = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
    auto ids = parse_identifiers(pre, true);
    if (!ids) return ids.failure();
    v.pre = std::move(*ids);
  }
  if (plus != std::string_view::npos) {
    auto ids = parse_identifiers(rest.substr(plus + 1), false);
    if (!ids) return ids.failure();
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version with a pre-release ranks below the same numbers without one: 1.0.0-rc.1 < 1.0.0.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  // Build metadata takes part in the order too, so the result is equal only when every part
  // matches.
  return compare_lists(a.build, b.build);
}

}  // namespace ovrex::framework::update
