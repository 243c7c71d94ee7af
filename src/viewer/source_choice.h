#pragma once
// The viewer's source choice without drawing: which hosts count as local, the host groups of
// the source menus, the transport re-pick of a connection and the typed source numbers.
// Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/input_log.h"
#include "ndi/ndi_source.h"

namespace ovrex::viewer {

// Whether a source URL names this machine or a private address: "::1", "localhost" (any case,
// without a port), or a host starting with "127.", "192.168." or "10.". Brackets around an IPv6
// host are removed only when nothing follows the closing one.
bool is_localhost_url(std::string_view url);

// What a source menu hands back to its caller; one per frame, started as None.
struct SourceMenuAction {
  enum class Kind : std::uint8_t { Select = 0, Refresh = 1, None = 2 };
  Kind kind = Kind::None;
  std::size_t index = 0;  // Select
  static SourceMenuAction select(std::size_t i) { return {Kind::Select, i}; }
  static SourceMenuAction refresh() { return {Kind::Refresh, 0}; }
};

// The sources of one host, in list order; groups in the order their hosts first occur.
struct HostGroup {
  std::string host;
  std::vector<std::size_t> members;
};
std::vector<HostGroup> host_groups(const std::vector<ndi::NdiSource>& sources);

// Captions of the source menus' entries: a lone source of its host "{glyph} [{n}] {name}", a
// source inside its host's sub-menu "[{n}] {name}" (no glyph given), each after "✅ " when it is
// the connected one; n counts from 1.
std::string source_menu_caption(const ndi::NdiSource& source, std::size_t index, std::string_view glyph,
                                bool current);
// The glyph of a host: "🏠" for a local URL, else "🌐".
std::string_view host_glyph(std::string_view url);
// Whether an entry is the connected one: connected, and the status line names it.
bool is_current_entry(const ndi::NdiSource& source, bool connected, std::string_view status_text);

// The entry a connection uses for the picked one under a transport preference (0 as picked,
// 1 prefer high bandwidth, anything else prefer HX): the first entry with the same name and the
// preferred kind, else the picked one. `picked` must be an index of `sources`.
std::size_t transport_repick(const std::vector<ndi::NdiSource>& sources, std::size_t picked,
                             std::uint8_t preference);

// Source numbers typed on the keyboard: a number commits on a second digit, when it cannot grow
// into another source number, on Enter, or 800 ms after its last key.
struct TypedSourceNumber {
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTimeout{800};

  std::optional<std::string> pending;
  Clock::time_point last_key{};

  // Reads one frame's events; returns the source number (1-based) to connect to, if any. A
  // committed number outside 1..source_count is dropped. Call only while no text field holds
  // the keyboard.
  std::optional<std::size_t> feed(const std::vector<framework::InputEvent>& events, std::size_t source_count,
                                  Clock::time_point now);
};

}  // namespace ovrex::viewer
