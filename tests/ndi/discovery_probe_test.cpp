/*
 * Exercises verify_discovery_server_addr against local listeners that send fixed bytes, close at
 * once, stay silent, or never finish the TCP handshake. The function reports its verdict as one
 * stderr line, so each test captures stderr and compares both that line and the boolean result.
 * The listener records what the probe sent, which lets the tests check the exact request text and
 * Host header. RefusingPort and bad address text cover connections that never open. Timing bounds
 * show how long the probe waits for a silent peer and for a stalled handshake.
 */
#include "ndi/discovery_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "ndi/loopback_listener.h"
#include "support/wait.h"

namespace ovrex::ndi {
namespace {

using test::ListenerReply;
using test::LoopbackListener;

// One peer behaviour: what the listener does, the bytes it sends, whether the probe should accept,
// and the exact log line expected.
struct AnswerCase {
  const char* name;
  ListenerReply reply;
  std::string bytes;
  bool accepted;
  // The line written, with "{}" for the address as passed in.
  std::string line;
};

// Precondition: line holds "{}". Only its first occurrence is replaced, by the address text
// exactly as given to the probe.
std::string with_address(std::string line, const std::string& address) {
  return line.replace(line.find("{}"), 2, address);
}

// The cases fix the acceptance rule. Any HTTP/1.x status line (404 included) accepts, and so does
// a Server header within the first 512 bytes. Other banners reject, and so do HTTP/2, a Server
// header starting at byte 514 (512 'x' plus CR LF), and invalid UTF-8. A peer that closes without
// sending rejects with its own message.
TEST(VerifyDiscoveryServer, JudgesTheFirstAnswerOfAConnectedPeer) {
  const AnswerCase cases[] = {
      {"HTTP/1.1 status line", ListenerReply::Send, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true,
       "[Discovery] Verified {} as discovery server (HTTP response)"},
      {"any HTTP/1.x status, 404 included", ListenerReply::Send, "HTTP/1.0 404 Not Found\r\n\r\n", true,
       "[Discovery] Verified {} as discovery server (HTTP response)"},
      {"a Server header without a status line", ListenerReply::Send, "hello\r\nServer: ndi\r\n", true,
       "[Discovery] Verified {} as discovery server (HTTP response)"},
      {"non-HTTP banner", ListenerReply::Send, "SSH-2.0-OpenSSH_9.2\r\n", false,
       "[Discovery] Rejected {} - non-HTTP response on port 5959"},
      {"a status line of another HTTP version", ListenerReply::Send, "HTTP/2 200\r\n\r\n", false,
       "[Discovery] Rejected {} - non-HTTP response on port 5959"},
      {"a Server header beyond the first 512 bytes", ListenerReply::Send,
       std::string(512, 'x') + "\r\nServer: ndi\r\n", false,
       "[Discovery] Rejected {} - non-HTTP response on port 5959"},
      {"invalid UTF-8 bytes", ListenerReply::Send, "\xFF\xFE binary", false,
       "[Discovery] Rejected {} - non-HTTP response on port 5959"},
      {"closes without answering", ListenerReply::CloseAtOnce, "", false,
       "[Discovery] Rejected {} - connection closed without response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Port 0 lets the system pick a free port, so cases do not clash, and address() reports the
    // chosen host:port.
    auto listener = LoopbackListener::start("127.0.0.1", 0, c.reply, c.bytes);
    ASSERT_TRUE(listener);
    const std::string address = listener->address();
    testing::internal::CaptureStderr();
    EXPECT_EQ(verify_discovery_server_addr(address), c.accepted);
    // The whole captured stderr must be the one line plus a newline, so any extra output from the
    // probe fails the case.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), with_address(c.line, address) + "\n");
  }
}

// The request is fixed text: GET of / over HTTP/1.1, a Host header holding the host without its
// port, and Connection: close, with exactly one request per probe.
TEST(VerifyDiscoveryServer, SendsAMinimalHttpRequestNamingTheHost) {
  auto listener = LoopbackListener::start("127.0.0.1", 0, ListenerReply::Send, "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_TRUE(listener);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(verify_discovery_server_addr(listener->address()));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(listener->requests().size(), 1u);
  EXPECT_EQ(listener->requests()[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The address uses a bracketed, non-canonical IPv6 form. The Host header carries ::1 without
// brackets or port, while the log repeats the text as passed. The test is skipped where ::1 cannot
// be bound.
TEST(VerifyDiscoveryServer, NamesAnIpv6HostWithoutBracketsOrPort) {
  auto listener = LoopbackListener::start("::1", 0, ListenerReply::Send, "HTTP/1.1 200 OK\r\n\r\n");
  if (!listener) GTEST_SKIP() << "no IPv6 loopback here";
  const std::string address = "[0:0::1]:" + std::to_string(listener->port());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(verify_discovery_server_addr(address));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Discovery] Verified " + address + " as discovery server (HTTP response)\n");
  ASSERT_EQ(listener->requests().size(), 1u);
  EXPECT_EQ(listener->requests()[0], "GET / HTTP/1.1\r\nHost: ::1\r\nConnection: close\r\n\r\n");
}

// Leading blanks and a trailing tab are stripped before connecting, yet the log line repeats the
// untrimmed text.
TEST(VerifyDiscoveryServer, LogsTheAddressAsPassedInButProbesItTrimmed) {
  auto listener = LoopbackListener::start("127.0.0.1", 0, ListenerReply::Send, "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_TRUE(listener);
  const std::string address = "  " + listener->address() + "\t";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(verify_discovery_server_addr(address));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Discovery] Verified " + address + " as discovery server (HTTP response)\n");
}

// A peer that accepts but never writes is accepted on the open port alone. The 750 ms lower bound
// shows the probe waited out its receive time-out rather than deciding at once.
TEST(VerifyDiscoveryServer, AcceptsASilentPeerAfterTheReceiveTimeOut) {
  auto listener = LoopbackListener::start("127.0.0.1", 0, ListenerReply::Silent);
  ASSERT_TRUE(listener);
  const std::string address = listener->address();
  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(verify_discovery_server_addr(address));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Discovery] " + address + " - no HTTP response, accepting based on TCP port\n");
  EXPECT_GE(waited, std::chrono::milliseconds(750));
}

// Empty text, blank text, a host name, an address without a port and a refused port all give false
// and write nothing to stderr.
TEST(VerifyDiscoveryServer, RejectsSilentlyWhatCannotBeConnected) {
  test::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string addresses[] = {
      "",
      "   ",
      "localhost:5959",
      "127.0.0.1",  // no port
      "127.0.0.1:" + std::to_string(refusing.port()),
  };
  for (const auto& address : addresses) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(verify_discovery_server_addr(address)) << address;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << address;
  }
}

TEST(VerifyDiscoveryServer, GivesUpOnAHandshakeThatNeverCompletes) {
  // A listener that never accepts, with its queue already full: further handshakes go unanswered.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), len), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  // The socket was bound to port 0, so getsockname reads back the port the system chose; the
  // filler's connection then occupies the backlog of 0.
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&sa), len), 0);

  const std::string address = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  // The system's own attempt at such a handshake goes on for about two minutes: only a probe
  // that gives up by itself returns before the hang time-out.
  auto verified = std::async(std::launch::async, [&] { return verify_discovery_server_addr(address); });
  // kHangTimeout bounds this wait. If the future is not ready in time, get() below still blocks
  // until the probe returns.
  const bool returned = verified.wait_for(ovrex::test::kHangTimeout) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the probe waited for the system to give up";
  EXPECT_FALSE(verified.get());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // At least 450 ms shows the probe waited on its own connect time-out instead of failing at once.
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  // The sockets are closed only after the probe has returned, so the queue stays full for the
  // whole attempt.
  close(filler);
  close(fd);
}

}  // namespace
}  // namespace ovrex::ndi
