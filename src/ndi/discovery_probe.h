#pragma once
// Checking a typed discovery-server address and probing whether a discovery server answers there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ovrex::ndi {

// The TCP port NDI discovery servers listen on.
inline constexpr uint16_t kDiscoveryServerPort = 5959;

// The longest host a discovery-server address may name: a DNS name has at most 253 characters.
// The web API refuses a longer one, and reading the NDI configuration file leaves it out.
inline constexpr std::size_t kMaxServerHostLength = 253;

// The host of one discovery-server address: the text inside the brackets of "[ipv6]:port", else
// the text before the first colon (all of it without one).
std::string_view server_address_host(std::string_view address);

// Checks and completes one server address typed by the user: trimmed, ":5959" appended when it
// holds no colon, then it must be a numeric socket address (see socket_address.h). Returns the
// completed text as typed (not re-formatted), or the message for the user. Pure; no I/O.
Result<std::string> normalize_server_address(std::string_view typed);

// True when a discovery server is taken to answer at `address` ("ip:port" or "[ipv6]:port").
// Connects (at most 500 ms), sends a small HTTP request and reads one answer of at most 512 bytes
// (at most 800 ms): an HTTP answer, or silence, is accepted; an orderly close without data or a
// non-HTTP answer is rejected; a failure before the connection exists is rejected silently.
// Writes one "[Discovery] " line for each connected outcome but a failed send. Any thread.
bool verify_discovery_server_addr(std::string_view address);

// How the workers probe one address; tests put in their own.
using ProbeFunction = std::function<bool(const std::string& address)>;

}  // namespace ovrex::ndi
