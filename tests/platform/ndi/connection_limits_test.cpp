// What a sender and a routing source spend on connections: a bounded number of them, none kept
// without a hello, and a thread that cannot start refuses the connection instead of ending the
// process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_fixture.h"
#include "support/hostile_source.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;

// A raw connection to a loopback URL that says nothing.
struct RawConnection {
  explicit RawConnection(const std::string& url) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
    connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd >= 0) ::close(fd);
  }
  // True when the other end closes the connection within `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout = kHangTimeout) const {
    pollfd p{fd, POLLIN, 0};
    // A time-out or poll error gives false. A readable socket counts as closed only when recv
    // returns 0 or an error; a byte that arrives means the peer is still talking.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) <= 0;
  }
  int fd = -1;
  bool connected = false;
};

class ConnectionLimits : public LoopbackTest {
 protected:
  // The routing source is created with the given name and a null second setting.
  static RoutingPtr make_routing(const std::string& name) {
    NDIlib_routing_create_t settings{name.c_str(), nullptr};
    return RoutingPtr(NDIlib_routing_create(&settings));
  }
};

TEST_F(ConnectionLimits, SenderServesAtMostItsLimitOfConnections) {
  // The limits are read, changed and written back, so the fields not set here keep their current
  // values.
  auto limits = ndi_loopback::test::limits();
  limits.max_connections = 2;
  ndi_loopback::test::set_limits(limits);
  auto sender = make_sender("Bounded");
  const NDIlib_source_t* source = NDIlib_send_get_source_name(sender.get());
  auto first = make_receiver(*source);
  auto second = make_receiver(*source);
  ASSERT_TRUE(connected(sender.get(), 2));
  // The third connection is accepted at the TCP level, then closed by the sender because two are
  // already served.
  RawConnection third(source->url);
  ASSERT_TRUE(third.connected);
  EXPECT_TRUE(third.closed_by_peer());
  second.reset();
  // Once the second receiver is gone, the count falls to 1, freeing a place for a new receiver.
  EXPECT_TRUE(eventually([&] { return NDIlib_send_get_no_connections(sender.get(), 0) == 1; }));
  auto again = make_receiver(*source);
  EXPECT_TRUE(connected(sender.get(), 2)) << "a place that came free is taken again";
}

// The routing source applies the same limit, here 1: a second raw connection is accepted and then
// closed.
TEST_F(ConnectionLimits, RoutingSourceServesAtMostItsLimitOfConnections) {
  auto limits = ndi_loopback::test::limits();
  limits.max_connections = 1;
  ndi_loopback::test::set_limits(limits);
  auto routing = make_routing("Bounded router");
  const NDIlib_source_t* source = NDIlib_routing_get_source_name(routing.get());
  auto first = make_receiver(*source);
  ASSERT_TRUE(eventually([&] { return NDIlib_routing_get_no_connections(routing.get(), 0) == 1; }));
  RawConnection second(source->url);
  ASSERT_TRUE(second.connected);
  EXPECT_TRUE(second.closed_by_peer());
}

// With a 100 ms hello time-out, both the sender and the routing source close a connection that
// never completes its hello.
TEST_F(ConnectionLimits, ConnectionThatSaysNoHelloIsClosed) {
  auto limits = ndi_loopback::test::limits();
  limits.hello_timeout_ms = 100;
  ndi_loopback::test::set_limits(limits);
  auto sender = make_sender("Impatient");
  auto routing = make_routing("Impatient router");
  for (const NDIlib_source_t* source :
       {NDIlib_send_get_source_name(sender.get()), NDIlib_routing_get_source_name(routing.get())}) {
    SCOPED_TRACE(source->name);
    RawConnection silent(source->url);
    ASSERT_TRUE(silent.connected);
    // Half a hello does not count either.
    uint8_t half[6] = {};
    // Six zero bytes are sent with MSG_NOSIGNAL, so a peer that has already closed gives an error
    // instead of a signal.
    ASSERT_EQ(::send(silent.fd, half, sizeof half, MSG_NOSIGNAL), 6);
    EXPECT_TRUE(silent.closed_by_peer());
  }
}

// While thread start fails, both sources accept the TCP connection and then close it. Once start
// works again, both serve receivers.
TEST_F(ConnectionLimits, ThreadThatCannotStartRefusesTheConnection) {
  auto sender = make_sender("Threadless");
  auto routing = make_routing("Threadless router");
  const NDIlib_source_t* sources[] = {NDIlib_send_get_source_name(sender.get()),
                                      NDIlib_routing_get_source_name(routing.get())};
  ndi_loopback::test::set_thread_start_fails(true);
  for (const NDIlib_source_t* source : sources) {
    SCOPED_TRACE(source->name);
    RawConnection refused(source->url);
    ASSERT_TRUE(refused.connected);
    EXPECT_TRUE(refused.closed_by_peer());
  }
  ndi_loopback::test::set_thread_start_fails(false);
  auto receiver = make_receiver(*sources[0]);
  EXPECT_TRUE(connected(sender.get())) << "the sender still serves";
  auto routed = make_receiver(*sources[1]);
  EXPECT_TRUE(eventually([&] { return NDIlib_routing_get_no_connections(routing.get(), 0) == 1; }));
}

TEST_F(ConnectionLimits, MetadataFromAReceiverIsCutAtItsFirstNul) {
  namespace wire = ndi_loopback::wire;
  using ovrex::test::Bytes;
  using ovrex::test::operator+;
  auto sender = make_sender("Listening");
  RawConnection receiver(NDIlib_send_get_source_name(sender.get())->url);
  ASSERT_TRUE(receiver.connected);
  wire::HelloRecord hello{NDIlib_recv_bandwidth_metadata_only, 0, 0};
  // The length form of the constructor keeps all 9 bytes, including the NUL at index 4 and the
  // "<b/>" after it. A plain literal would stop at the NUL.
  const std::string text("<a/>\0<b/>", 9);
  // A hand-built hello asking for metadata only is followed by one metadata message, both sent in
  // a single write.
  Bytes bytes = ovrex::test::wire_message(wire::MessageType::Hello, hello) +
                ovrex::test::metadata_message(text, 0);
  ASSERT_EQ(::send(receiver.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  NDIlib_metadata_frame_t frame{};
  ASSERT_EQ(NDIlib_send_capture(sender.get(), &frame, kHangMs), NDIlib_frame_type_metadata);
  EXPECT_STREQ(frame.data, "<a/>");
  // Only "<a/>" is delivered, with length 5 counting its terminator. Everything after the first
  // NUL is dropped.
  EXPECT_EQ(frame.length, 5);
  NDIlib_send_free_metadata(sender.get(), &frame);
}

}  // namespace
}  // namespace ndi_runtime_test
