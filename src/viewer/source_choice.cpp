/*
 * Holds the viewer's source-choice logic apart from drawing. It classifies URL hosts, builds menu
 * captions, groups sources by host, and moves a pick to a same-named entry of the preferred
 * transport. `TypedSourceNumber` turns digits typed across frames into a source number, keeping
 * its pending digits and last key time between calls to `feed`.
 */
#include "viewer/source_choice.h"

#include <algorithm>
#include <charconv>

#include "ndi/bitrate.h"
#include "ndi/source_labels.h"

namespace ovrex::viewer {

bool is_localhost_url(std::string_view url) {
  // Only the text after the scheme counts, and the host ends at the first '/', '?' or '#'. A port
  // therefore stays in the host, so "localhost:5960" does not equal "localhost".
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url = url.substr(scheme + 3);
  std::string_view host = url.substr(0, std::min(url.find_first_of("/?#"), url.size()));
  if (host.empty()) return false;
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
  }
  std::string lower(host);
  // Lowercasing touches ASCII letters only, so the result does not depend on the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower == "::1" || lower == "localhost" || lower.starts_with("127.") || lower.starts_with("192.168.") ||
         lower.starts_with("10.");
}

std::string source_menu_caption(const ndi::NdiSource& source, std::size_t index, std::string_view glyph,
                                bool current) {
  std::string caption = current ? "✅ " : "";
  if (!glyph.empty()) caption.append(glyph).append(" ");
  return caption + "[" + std::to_string(index + 1) + "] " + source.name;
}

std::string_view host_glyph(std::string_view url) { return is_localhost_url(url) ? "🏠" : "🌐"; }

bool is_current_entry(const ndi::NdiSource& source, bool connected, std::string_view status_text) {
  return connected && status_text.find(source.name) != std::string_view::npos;
}

std::vector<HostGroup> host_groups(const std::vector<ndi::NdiSource>& sources) {
  std::vector<HostGroup> groups;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string host = ndi::source_host(sources[i].url);
    // A linear search keeps groups in the order their hosts first appear.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const HostGroup& g) { return g.host == host; });
    if (it == groups.end()) {
      groups.push_back(HostGroup{std::move(host), {i}});
    } else {
      it->members.push_back(i);
    }
  }
  return groups;
}

namespace {
bool is_hx(const ndi::NdiSource& s) {
  return static_cast<int>(ndi::bitrate::guess_transport_kind(s.name, s.url, false)) >= 2;
}
}  // namespace

std::size_t transport_repick(const std::vector<ndi::NdiSource>& sources, std::size_t picked,
                             std::uint8_t preference) {
  if (preference == 0) return picked;
  // Preference 1 asks for a non-HX entry; any other non-zero value asks for HX.
  const bool want_hx = preference != 1;
  if (is_hx(sources[picked]) == want_hx) return picked;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].name == sources[picked].name && is_hx(sources[i]) == want_hx) return i;
  }
  return picked;
}

namespace {
std::optional<std::size_t> parse_number(const std::string& s) {
  std::size_t n = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return n;
}
}  // namespace

std::optional<std::size_t> TypedSourceNumber::feed(const std::vector<framework::InputEvent>& events,
                                                   std::size_t source_count, Clock::time_point now) {
  using Kind = framework::InputEvent::Kind;
  std::optional<std::size_t> commit;
  for (const auto& ev : events) {
    if (ev.kind == Kind::Text) {
      for (char ch : ev.text) {
        if (ch < '0' || ch > '9') continue;
        if (!pending) pending = std::string();
        last_key = now;
        // A leading zero starts a pending number and restarts the timeout but adds no digit, so
        // typing "05" reads as 5.
        if (ch == '0' && pending->empty()) continue;
        const bool had_digit = !pending->empty();
        pending->push_back(ch);
        const auto n = parse_number(*pending);
        if (!n || *n == 0) continue;
        // A number commits at once when it is a second digit, or when adding any digit would pass
        // the source count. Example: with 25 sources, "3" commits (30 > 25), but "2" waits (20 ≤
        // 25) for another digit or the timeout. With fewer than 10 sources, every digit commits.
        if (source_count < 10 || had_digit || *n * 10 > source_count) commit = *n;
      }
    } else if (ev.kind == Kind::KeyPress && !ev.consumed) {
      if (ev.key == framework::Key::Escape) {
        pending.reset();
      } else if (ev.key == framework::Key::Backspace && pending) {
        last_key = now;
        if (!pending->empty()) pending->pop_back();
        if (pending->empty()) pending.reset();
      } else if (ev.key == framework::Key::Enter && pending && !pending->empty()) {
        commit = parse_number(*pending);
      }
    }
  }
  // The timeout applies only when no event of this frame committed. A pending number holding no
  // digit (after a lone '0') does not time out.
  if (!commit && pending && !pending->empty() && now - last_key > kTimeout) commit = parse_number(*pending);
  if (!commit) return std::nullopt;
  pending.reset();
  // Any commit clears the pending digits, even when out of range or unparsable, so the next digit
  // starts a new number.
  if (*commit >= 1 && *commit <= source_count) return commit;
  return std::nullopt;
}

}  // namespace ovrex::viewer
