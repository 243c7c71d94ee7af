#pragma once
// The machine's own address on the route to the outside world.

#include <functional>
#include <optional>
#include <string>

namespace ovrex::ndi {

// Where code that needs the local address gets it; tests put their own source in.
using LocalAddressSource = std::function<std::optional<std::string>()>;

// The local IP address of the interface over which this machine would reach a fixed public IPv4
// address, in standard text form (dotted decimal for IPv4). Learned by connecting a UDP socket,
// which only selects the route: no packet is sent. None when there is no route or any socket
// call fails.
std::optional<std::string> outgoing_local_address();

}  // namespace ovrex::ndi
