/*
 * Table-driven checks of how typed server addresses are completed or refused, and of the host form
 * produced by numeric socket-address parsing.
 */
#include <gtest/gtest.h>

#include <string>

#include "ndi/discovery_probe.h"
#include "ndi/socket_address.h"

namespace ovrex::ndi {
namespace {

struct NormalizeCase {
  const char* typed;
  bool ok;
  // Read as the address when `ok` is true and as the error text otherwise.
  std::string expected;  // the completed address, or the error text
};

constexpr const char* kInvalid = "Invalid address: invalid socket address syntax";

TEST(NormalizeServerAddress, CompletesOrRefusesTypedAddresses) {
  // The cases show the following rules. Surrounding white space, including non-ASCII spaces, is
  // trimmed. A missing port gets 5959, and ports 0 through 65535 are kept. Octets with leading
  // zeros are refused. IPv6 needs brackets and a port, and its scope must be numeric. Host names
  // are refused. A comma gives its own message even when the parts are invalid in other ways.
  const NormalizeCase cases[] = {
      {"192.168.1.50", true, "192.168.1.50:5959"},
      {"  192.168.1.50\t\n", true, "192.168.1.50:5959"},
      {"\xC2\xA0" "192.168.1.50" "\xE3\x80\x80", true, "192.168.1.50:5959"},  // no-break and ideographic spaces
      {"192.168.1.50:5960", true, "192.168.1.50:5960"},
      {"192.168.1.50:0", true, "192.168.1.50:0"},
      {"192.168.1.50:65535", true, "192.168.1.50:65535"},
      {"192.168.1.50:65536", false, kInvalid},
      {"192.168.1.50:", false, kInvalid},
      {"192.168.1.50:+80", false, kInvalid},
      {"192.168.1.50 :5959", false, kInvalid},
      {"192.168.01.50", false, kInvalid},
      {"256.1.1.1", false, kInvalid},
      {"1.2.3", false, kInvalid},
      {"1.2.3.4.5", false, kInvalid},
      {"[::1]:5959", true, "[::1]:5959"},
      {"[FE80::1%2]:5960", true, "[FE80::1%2]:5960"},
      {"[::ffff:10.0.0.1]:5959", true, "[::ffff:10.0.0.1]:5959"},
      {"[fe80::1%eth0]:5959", false, kInvalid},
      {"[::1]", false, kInvalid},
      {"::1", false, kInvalid},
      {"fe80::1", false, kInvalid},
      {"[::1]:70000", false, kInvalid},
      {"ndi-server.local", false, kInvalid},
      {"ndi-server.local:5959", false, kInvalid},
      {"localhost", false, kInvalid},
      {"10.0.0.1,10.0.0.2", false, "Enter only one address at a time"},
      {"not-an-address, :99999", false, "Enter only one address at a time"},
      {"", false, "Address cannot be empty"},
      {" \t\r\n ", false, "Address cannot be empty"},
  };
  for (const auto& c : cases) {
    // Tags any failure with the typed input.
    SCOPED_TRACE(c.typed);
    const auto result = normalize_server_address(c.typed);
    // ASSERT stops this case before value() or error() is read from the wrong alternative.
    ASSERT_EQ(result.ok(), c.ok);
    EXPECT_EQ(c.ok ? result.value() : result.error(), c.expected);
  }
}

// The host is lowercased, runs of zero groups are shortened, and the scope suffix is dropped. For
// example, "[FE80:0:0:0:0:0:0:1%3]" gives "fe80::1".
TEST(NumericSocketAddress, GivesTheHostInCanonicalForm) {
  const struct {
    const char* text;
    const char* host;
  } cases[] = {
      {"10.0.0.1:5959", "10.0.0.1"},
      {"[FE80:0:0:0:0:0:0:1%3]:5959", "fe80::1"},
      {"[2001:db8:0:0:1:0:0:1]:80", "2001:db8::1:0:0:1"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_numeric_socket_address(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->host, c.host);
  }
}

}  // namespace
}  // namespace ovrex::ndi
