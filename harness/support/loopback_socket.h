#pragma once
// TCP on 127.0.0.1 for tests and benches that talk to a server of their own.

#include <cstdint>

namespace ovrex::test {

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_loopback_port();

// A connected socket to 127.0.0.1:port, or -1.
int connect_loopback(std::uint16_t port);

}  // namespace ovrex::test
