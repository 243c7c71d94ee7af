// The web server on loopback: static routes, reply headers, start/move/stop, the bounded wait
// for the main loop, the engine going away, and the checks that keep other web pages out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "support/wait.h"
#include "web/request_guard.h"
#include "web/static_assets.h"
#include "web/web_state.h"
#include "web/web_test_support.h"

namespace ovrex::web {
namespace {

using namespace std::chrono_literals;
using test::http;
using test::HttpReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each server gets its own empty LatestJpeg, so no test shares a frame holder with another.
SharedLatestJpeg no_jpeg() { return std::make_shared<LatestJpeg>(); }

// Starts a WebState on a free loopback port for one test and stops it when the test's scope ends.
// The state member starts out as an inactive server built from the loopback options, and is
// replaced only when try_new succeeds. When it fails, the failure is recorded and the test goes on
// against a state that is not listening, so its requests find no server.
struct Running {
  // The default options are the loopback ones. Tests that need shorter waits or other limits copy
  // them, change a field and pass them in.
  explicit Running(WebOptions options = test::loopback_options()) {
    port = test::free_port();
    auto made = WebState::try_new(port, no_jpeg(), std::move(options));
    // Uses EXPECT rather than ASSERT because this is a constructor. A failed start is reported
    // with try_new's error text, and the object is still completed.
    EXPECT_TRUE(made.ok()) << made.error();
    // The value is moved out only on success; otherwise the inactive default is kept.
    if (made) state = std::move(made).value();
  }
  // Stop runs even for a state that never started. StoppingAnIdleServerWritesNoError shows that
  // stopping an idle state twice writes nothing to stderr.
  ~Running() { state.stop(); }
  std::uint16_t port = 0;
  // This default gives every Running a valid, non-listening state before the constructor body
  // runs.
  WebState state{test::loopback_options()};
};

// The header names of a reply without the component's own (date, server, framing).
std::vector<std::string> own_headers(const HttpReply& reply) {
  std::vector<std::string> out;
  for (const auto& name : reply.header_names()) {
    if (name != "Date" && name != "Server" && name != "Content-Length" && name != "Connection") out.push_back(name);
  }
  return out;
}

// One row of the static-route matrix: the method and target sent, and the status and Content-Type
// expected back.
struct StaticCase {
  std::string method;
  std::string target;
  int status;
  std::string type;
};

// All rows share one server and one main loop, made once in SetUpTestSuite. They are held through
// static pointers because the suite hooks are static.
class StaticRoutes : public ::testing::TestWithParam<StaticCase> {
 protected:
  // The loop is built from the server's state, so the server must exist first.
  static void SetUpTestSuite() {
    server = new Running();
    loop = new test::TestMainLoop(server->state);
  }
  // The teardown reverses the setup order: the loop goes before the server whose state it was made
  // from.
  static void TearDownTestSuite() {
    delete loop;
    delete server;
  }
  static inline Running* server = nullptr;
  static inline test::TestMainLoop* loop = nullptr;
};

// Picks the expected body from the Content-Type. Pages get the control page, icons the icon bytes,
// PNGs the logo, and anything else the JSON "Not found" reply. A HEAD must then give the same
// length as the GET body with no bytes at all.
TEST_P(StaticRoutes, ServeOnlyTheExactPaths) {
  const StaticCase& c = GetParam();
  auto reply = http(server->port, c.method, c.target);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, c.status) << c.method << " " << c.target;
  EXPECT_EQ(reply->header("Content-Type"), c.type) << c.method << " " << c.target;
  // Every row expecting application/json is a 404, so this not-found body is the default.
  std::string_view expected = R"({"ok":false,"error":"Not found"})";
  if (c.type == "text/html; charset=utf-8") expected = control_page_html();
  if (c.type == "image/x-icon") expected = icon_ico();
  if (c.type == "image/png") expected = logo_png();
  // For HEAD, the Content-Length must be the size the matching GET would send, and the body must
  // be empty. For example, "HEAD /api/stream" must announce the not-found body's length but carry
  // nothing.
  if (c.method == "HEAD") {
    EXPECT_EQ(reply->header("Content-Length"), std::to_string(expected.size()));
    expected = "";
  }
  EXPECT_EQ(reply->body, expected);
}

// The page answers at "/" and "/index.html" for any method, including POST and DELETE, and a query
// string is ignored. GET serves the icon and logo, while POST on them is 404. Paths are matched
// case-sensitively, and a trailing slash does not match. The /api/stream path is 404 for HEAD and
// POST.
INSTANTIATE_TEST_SUITE_P(
    Matrix, StaticRoutes,
    ::testing::Values(StaticCase{"GET", "/", 200, "text/html; charset=utf-8"},
                      StaticCase{"POST", "/", 200, "text/html; charset=utf-8"},
                      StaticCase{"GET", "/index.html?tab=2", 200, "text/html; charset=utf-8"},
                      StaticCase{"DELETE", "/index.html", 200, "text/html; charset=utf-8"},
                      StaticCase{"GET", "/icon.ico", 200, "image/x-icon"},
                      StaticCase{"GET", "/icon.ico?probe=1", 200, "image/x-icon"},
                      StaticCase{"GET", "/ovrex-happy.png", 200, "image/png"},
                      StaticCase{"POST", "/icon.ico", 404, "application/json"},
                      StaticCase{"POST", "/ovrex-happy.png", 404, "application/json"},
                      StaticCase{"GET", "/Index.html", 404, "application/json"},
                      StaticCase{"GET", "/ICON.ICO", 404, "application/json"},
                      StaticCase{"GET", "/icon.ico/", 404, "application/json"},
                      StaticCase{"GET", "/index.html/", 404, "application/json"},
                      StaticCase{"HEAD", "/api/stream", 404, "application/json"},
                      StaticCase{"POST", "/api/stream", 404, "application/json"}));

// The icon reply sets only its Content-Type. The page also sets no-store caching, nosniff and a
// Content-Security-Policy, in that order. The Date and Server headers that own_headers drops are
// checked at the end.
TEST(WebServer, StaticRepliesCarryOnlyTheirOwnHeadersAndThePageItsPolicy) {
  Running server;
  auto icon = http(server.port, "GET", "/icon.ico");
  ASSERT_TRUE(icon.has_value());
  EXPECT_THAT(own_headers(*icon), ElementsAre("Content-Type"));
  auto page = http(server.port, "GET", "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(own_headers(*page), ElementsAre("Content-Type", "Cache-Control", "Content-Security-Policy",
                                              "X-Content-Type-Options"));
  EXPECT_EQ(page->header("Cache-Control"), "no-store, no-cache, must-revalidate");
  EXPECT_EQ(page->header("X-Content-Type-Options"), "nosniff");
  // A missing policy header becomes an empty string, so the HasSubstr checks below fail instead of
  // dereferencing an empty optional.
  std::string policy = page->header("Content-Security-Policy").value_or("");
  EXPECT_THAT(policy, HasSubstr("default-src 'self'"));
  EXPECT_THAT(policy, HasSubstr("connect-src 'self' http://127.0.0.1:*"));
  EXPECT_THAT(policy, HasSubstr("img-src 'self' http://127.0.0.1:*"));
  // The page must hold exactly one inline script. Its hash has to appear right after 'self' in
  // script-src, so that script is allowed by its hash rather than by a blanket inline permission.
  auto hashes = inline_script_hashes(control_page_html());
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_THAT(policy, HasSubstr("script-src 'self' " + hashes[0]));
  EXPECT_THAT(policy, ::testing::Not(HasSubstr("script-src 'self' 'unsafe-inline'")));
  // The leading "; " checks that frame-ancestors is its own directive in the policy, not part of
  // another one.
  EXPECT_THAT(policy, HasSubstr("; frame-ancestors 'self'"));
  EXPECT_TRUE(page->header("Date").has_value());
  EXPECT_EQ(page->header("Server"), "Quarn-Ovrex");
}

// Sends a HEAD for the page and a GET for the icon in one write on one connection. The HEAD's head
// must give the page's full length. The next reply must start right after the head's blank line,
// which shows that no page bytes were sent after the HEAD.
TEST(WebServer, HeadOfThePageGivesItsLengthWithoutTheBytes) {
  Running server;
  test::Client client(server.port);
  ASSERT_TRUE(client.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /icon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string text;
  // Waits for at least 100 bytes or the hang timeout, enough to hold the HEAD reply's whole head.
  ASSERT_TRUE(client.read_until_size(text, 100, ovrex::test::kHangTimeout));
  std::size_t head_end = text.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_NE(text.find("Content-Length: " + std::to_string(control_page_html().size())), std::string::npos);
  // Removes the head and its four-byte blank line, "\r\n\r\n", leaving only what came after it on
  // the connection.
  text.erase(0, head_end + 4);
  // The next reply on the same connection starts right after the head.
  client.read_until_size(text, 12, ovrex::test::kHangTimeout);
  EXPECT_TRUE(text.starts_with("HTTP/1.1 200 OK")) << text.substr(0, 40);
}

// Only a script's text between the tags is hashed. The script with a src attribute adds nothing,
// so there is one hash, already quoted with the sha256- prefix as a policy wants it.
TEST(WebServer, InlineScriptHashIsTheBase64Sha256OfItsText) {
  // SHA-256 of "abc".
  EXPECT_THAT(inline_script_hashes("<p><script>abc</script><script src=\"x.js\"></script>"),
              ElementsAre("'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"));
}

// With a 100 ms reply wait and no main loop, four kinds of API reply are checked. An unknown path
// is 404, GET on a viewer path that takes POST is 405, and OPTIONS is 200. GET status waits for a
// loop that never comes and gets 504. Every one of them carries Content-Type then Cache-Control,
// and nothing else of its own.
TEST(WebServer, EveryApiReplyCarriesTheJsonHeadersInOrder) {
  WebOptions options = test::loopback_options();
  options.dispatch.reply_wait = 100ms;
  Running server(options);
  // No main loop: a queued command times out.
  for (auto [method, target, status] : std::vector<std::tuple<std::string, std::string, int>>{
           {"GET", "/api/nothing", 404}, {"GET", "/api/viewers/1", 405}, {"OPTIONS", "/api/status", 200},
           {"GET", "/api/status", 504}}) {
    auto reply = http(server.port, method, target);
    ASSERT_TRUE(reply.has_value()) << target;
    EXPECT_EQ(reply->status, status) << target;
    EXPECT_THAT(own_headers(*reply), ElementsAre("Content-Type", "Cache-Control")) << target;
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    EXPECT_EQ(reply->header("Cache-Control"), "no-store, no-cache, must-revalidate");
  }
  // A second status request times out the same way, and this time its JSON body is checked.
  auto timed_out = http(server.port, "GET", "/api/status");
  EXPECT_EQ(timed_out->body, R"({"ok":false,"error":"Timeout"})");
  // A preflight from the same host on another port gets an empty 200. It echoes the origin and
  // lists the methods and the one allowed header, with Vary: Origin so a cache keeps the reply per
  // origin.
  auto preflight = http(server.port, "OPTIONS", "/api/status", {},
                        {{"Origin", "http://127.0.0.1:1"}, {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(preflight.has_value());
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->body, "");
  EXPECT_THAT(own_headers(*preflight),
              ElementsAre("Content-Type", "Cache-Control", "Access-Control-Allow-Origin",
                          "Access-Control-Allow-Methods", "Access-Control-Allow-Headers", "Vary"));
  EXPECT_EQ(preflight->header("Access-Control-Allow-Origin"), "http://127.0.0.1:1");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Methods"), "GET, POST, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(preflight->header("Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(preflight->header("Vary"), "Origin");
}

// The test main loop answers each command with a JSON object naming it. The body therefore shows
// that a POST to a viewer with a source became the AssignViewer command.
TEST(WebServer, AnsweredCommandReachesTheClient) {
  Running server;
  test::TestMainLoop loop(server.state);
  auto reply = http(server.port, "POST", "/api/viewers/2", R"({"source":"CAM"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"command":"AssignViewer"})");
}

// Three requests in turn on one connection are each answered with 200, so the connection is kept
// open between them.
TEST(WebServer, KeepAliveConnectionServesSeveralRequests) {
  Running server;
  test::TestMainLoop loop(server.state);
  test::Client client(server.port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto reply = client.read_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
  }
}

// The head announces a 12-byte body and asks to continue. The server must send the 25-byte interim
// "100 Continue" reply before any body has arrived. Only then is the body sent, and the command
// runs as SetLayout.
TEST(WebServer, ContinueIsSentBeforeTheBodyIsRead) {
  Running server;
  test::TestMainLoop loop(server.state);
  test::Client client(server.port);
  ASSERT_TRUE(client.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                          "Content-Length: 12\r\n\r\n"));
  std::string interim;
  ASSERT_TRUE(client.read_until_size(interim, 25, ovrex::test::kHangTimeout));
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.send(R"({"name":"x"})"));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, R"({"command":"SetLayout"})");
}

// While the loop is paused, the shutdown request waits the 200 ms reply wait and gets 504, and
// nothing has run yet. The command is not withdrawn, though: once the loop resumes it runs
// Shutdown, and eventually polls for that.
TEST(WebServer, StalledMainLoopGives504AndTheCommandStillRunsLater) {
  WebOptions options = test::loopback_options();
  options.dispatch.reply_wait = 200ms;
  Running server(options);
  test::TestMainLoop loop(server.state);
  loop.pause();
  auto reply = http(server.port, "POST", "/api/shutdown");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 504);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"Timeout"})");
  EXPECT_TRUE(loop.executed().empty());
  loop.resume();
  EXPECT_TRUE(ovrex::test::eventually([&] { return loop.executed() == std::vector<std::string>{"Shutdown"}; }));
}

// Applying the port the server already uses prints nothing and keeps the same server thread. The
// server goes on answering, so no restart took place.
TEST(WebServer, ApplyConfigOnTheSamePortKeepsTheRunningListener) {
  Running server;
  test::TestMainLoop loop(server.state);
  std::thread::id before = server.state.server_thread.get_id();
  ::testing::internal::CaptureStdout();
  server.state.apply_config(true, server.port, no_jpeg());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(server.state.server_thread.get_id(), before);
  EXPECT_EQ(http(server.port, "GET", "/api/status")->status, 200);
}

// A listener on 127.0.0.1 that the web server cannot take.
struct TakenPort {
  TakenPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port when the test ends.
  ~TakenPort() { ::close(fd); }
  int fd;
  std::uint16_t port;
};

// Moving to a taken port prints one stderr line that names the old port, the new one and the bind
// error. The state keeps its old port and goes on serving.
TEST(WebServer, MoveToATakenPortKeepsTheExistingListenerAndSaysSo) {
  Running server;
  TakenPort taken;
  ::testing::internal::CaptureStderr();
  server.state.apply_config(true, taken.port, no_jpeg());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Web API: keeping existing listener Some(" + std::to_string(server.port) +
                     "); could not switch to " + std::to_string(taken.port) + " (failed to bind to 127.0.0.1:" +
                     std::to_string(taken.port) +
                     ": Address already in use (os error 98, kind AddrInUse))\n");
  EXPECT_EQ(server.state.port, server.port);
  EXPECT_EQ(http(server.port, "GET", "/")->status, 200);

  // A state built straight from options has no listener, so its message says "None". A failed
  // start leaves it stopped.
  WebState inactive(test::loopback_options());
  ::testing::internal::CaptureStderr();
  inactive.apply_config(true, taken.port, no_jpeg());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Web API: keeping existing listener None; could not switch to " + std::to_string(taken.port)));
  EXPECT_FALSE(inactive.running());
}

// An "off" on an inactive state prints nothing. An "on" prints the listening line on stdout.
// Another "on" with a new port moves the listener, after which the old port refuses connections. A
// final "off" stops it.
TEST(WebServer, ApplyConfigMovesSwitchesOffAndIgnoresOffWhileInactive) {
  WebState state(test::loopback_options());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  state.apply_config(false, 1, no_jpeg());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  std::uint16_t first = test::free_port();
  ::testing::internal::CaptureStdout();
  state.apply_config(true, first, no_jpeg());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Web API listening on http://127.0.0.1:" + std::to_string(first) + "\n");
  std::uint16_t second = test::free_port();
  state.apply_config(true, second, no_jpeg());
  EXPECT_EQ(state.port, second);
  EXPECT_FALSE(http(first, "GET", "/").has_value());
  EXPECT_EQ(http(second, "GET", "/")->status, 200);
  state.apply_config(false, second, no_jpeg());
  EXPECT_FALSE(state.running());
  EXPECT_FALSE(http(second, "GET", "/").has_value());
}

// Stop on a running state, then stop again, writes nothing to stderr. Afterwards the state is not
// running and its thread is no longer joinable, so the second stop had nothing left to do.
TEST(WebServer, StoppingAnIdleServerWritesNoError) {
  Running server;
  ::testing::internal::CaptureStderr();
  server.state.stop();
  server.state.stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(server.state.running());
  EXPECT_FALSE(server.state.server_thread.joinable());
}

// Leaving the scope destroys a running state without an explicit stop. Its port refusing
// connections afterwards shows the destructor stopped the server.
TEST(WebServer, DroppingARunningStateStopsItsServerAndJoinsItsThread) {
  std::uint16_t port = test::free_port();
  {
    auto made = WebState::try_new(port, no_jpeg(), test::loopback_options());
    ASSERT_TRUE(made.ok());
    WebState state = std::move(made).value();
    ASSERT_EQ(http(port, "GET", "/")->status, 200);
  }  // dropped while running
  EXPECT_FALSE(http(port, "GET", "/").has_value());
}

// No TestMainLoop here: this thread takes the queued command itself. eventually keeps polling
// until the command is queued.
TEST(WebServer, AReplyGivenBeforeTheStopIsStillWritten) {
  Running server;
  test::Client client(server.port);
  ASSERT_TRUE(client.send("POST /api/shutdown HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The main loop answers the command and stops the server right after, as a command that
  // switches the API off does.
  ASSERT_TRUE(ovrex::test::eventually([&] {
    auto command = server.state.try_recv_command();
    if (!command) return false;
    // The reply is sent before stop, so it must still be written to the waiting client even though
    // the server is stopped right after.
    command->reply.send(WebResponse{200, R"({"ok":true})"});
    server.state.stop();
    return true;
  }));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"ok":true})");
}

// With a 24-hour reply wait and no loop, the request can only finish through the stop. Stop must
// return with the thread joined and the client answered 503 at once.
TEST(WebServer, StoppingAnswersARequestWaitingForItsCommandAtOnceThatTheAppIsShuttingDown) {
  // No main loop: the command stays queued, and waiting for its reply would outlast the test.
  WebOptions options = test::loopback_options();
  options.dispatch.reply_wait = std::chrono::hours(24);
  Running server(options);
  test::Client client(server.port);
  ASSERT_TRUE(client.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // waiting() counts commands queued for the main loop. Reaching 1 means the request has been read
  // and is waiting for its reply.
  ASSERT_TRUE(ovrex::test::eventually([&] { return server.state.command_rx->lock()->waiting() == 1; }));
  server.state.stop();
  EXPECT_FALSE(server.state.server_thread.joinable());
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  // The dropped command never runs, which a 504 would leave open.
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"App shutting down"})");
}

// Reads a 503 "App shutting down" with the headers of every API reply (and the CORS headers when
// `origin` is echoed), after which the server closes the connection.
void expect_shutting_down_and_closed(test::Client& client, const std::optional<std::string>& origin = std::nullopt) {
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 503);
  EXPECT_EQ(reply->body, kShuttingDownBody);
  EXPECT_EQ(reply->header("Content-Type"), "application/json");
  EXPECT_EQ(reply->header("Cache-Control"), "no-store, no-cache, must-revalidate");
  EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(reply->header("Connection"), "close");
  EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
}

// The program stops: no command runs any more, but until the web side stops every request is
// read and answered (commands 503 "App shutting down", each closing its connection), and new
// connections are taken; the stop then closes the listener.
TEST(WebServer, OnceCommandsAreRefusedEveryRequestIsAnsweredUntilTheStopClosesTheListener) {
  // refuse_commands answers the queued PATCH with 503, with the origin echoed, and closes its
  // connection. The listener stays open: new connections are taken and their commands refused the
  // same way, while the static page is still served. Only stop closes the listener.
  Running server;  // no main loop: a command stays queued until the queue goes
  // A different port on the same host is echoed in CORS replies, so the expected origin header is
  // set.
  const std::string origin = "http://127.0.0.1:1";  // the same host on another port: echoed
  const std::string patch = "PATCH /api/preferences HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                            "\r\nOrigin: " + origin + "\r\nContent-Length: 2\r\n\r\n{}";
  test::Client waiting(server.port);
  ASSERT_TRUE(waiting.send(patch));
  ASSERT_TRUE(ovrex::test::eventually([&] { return server.state.command_rx->lock()->waiting() == 1; }));
  server.state.refuse_commands();
  ASSERT_NO_FATAL_FAILURE(expect_shutting_down_and_closed(waiting, origin));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    test::Client late(server.port);
    ASSERT_TRUE(late.connected());
    ASSERT_TRUE(late.send(patch));
    ASSERT_NO_FATAL_FAILURE(expect_shutting_down_and_closed(late, origin));
  }
  auto page = http(server.port, "GET", "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200);
  server.state.stop();
  EXPECT_FALSE(test::Client(server.port).connected());
}

// A request whose head the server has read (it asked for the body) and whose body comes once the
// stop has closed the listener is read whole and answered as the stop answers: refused when its
// `Host` is, else 503 "App shutting down" with the API's headers; then its connection closes.
TEST(WebServer, ARequestReadAsTheServerStopsIsAnsweredThatTheAppIsShuttingDown) {
  struct Case {
    std::string host;
    int status;
    std::string_view body;
  };
  for (const Case& c : {Case{"127.0.0.1", 503, kShuttingDownBody}, Case{"attacker.example", 403, kHostRefusedBody}}) {
    SCOPED_TRACE(c.host);
    WebOptions options = test::loopback_options();
    // One hour for each limit, so no time-out can end this connection during the stop. Its reply
    // can then only come from the stop itself.
    options.limits.head_timeout = options.limits.body_timeout = options.limits.write_timeout = std::chrono::hours(1);
    Running server(options);
    test::Client client(server.port);
    ASSERT_TRUE(client.send("PATCH /api/preferences HTTP/1.1\r\nHost: " + c.host +
                            "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    std::string interim;
    ASSERT_TRUE(client.read_until_size(interim, 25, ovrex::test::kHangTimeout));
    ASSERT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    // Stop runs on its own thread because it does not return until this connection's request has
    // been answered, and that needs the body this thread sends.
    std::thread stopping([&] { server.state.stop(); });
    const bool listener_closed =
        ovrex::test::eventually([&] { return !test::Client(server.port).connected(); });
    const bool sent = client.send("{}");
    auto reply = client.read_reply();
    const bool closed = client.closed_within(ovrex::test::kHangTimeout);
    client.close();
    stopping.join();
    ASSERT_TRUE(listener_closed);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    EXPECT_EQ(reply->header("Cache-Control"), "no-store, no-cache, must-revalidate");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(closed);
  }
}

// Status is marked with answer, and a renderer is published with the current time. The GETs below
// then get the published body at once, while shutdown and layout commands wait in the queue for a
// main loop that has not run.
TEST(WebServer, PublishedDocumentsAreAnsweredWhileCommandsWaitForTheMainLoop) {
  WebOptions options = test::loopback_options();
  options.dispatch.reply_wait = std::chrono::hours(24);
  Running server(options);
  // This thread plays a main loop that has not run a frame since the commands came.
  ReadSnapshots& snapshots = *server.state.read_snapshots();
  snapshots.answer(ReadDocument::Status, ReadSnapshots::Clock::now());
  snapshots.publish([](ReadDocument) { return WebResponse{200, R"({"published":true})"}; },
                    ReadSnapshots::Clock::now());
  // Reads the queue length under its lock each time it is called.
  auto queued = [&] { return server.state.command_rx->lock()->waiting(); };
  test::Client first(server.port);
  ASSERT_TRUE(first.send("POST /api/shutdown HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(ovrex::test::eventually([&] { return queued() == 1; }));
  for (int i = 0; i < 3; ++i) {
    auto status = http(server.port, "GET", "/api/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(status->body, R"({"published":true})");
    EXPECT_EQ(status->header("Content-Type"), "application/json");
  }
  test::Client second(server.port);
  ASSERT_TRUE(second.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12\r\n\r\n{\"name\":\"x\"}"));
  ASSERT_TRUE(ovrex::test::eventually([&] { return queued() == 2; }));
  // The commands reach the main loop in the order they came, and each reply its own client.
  std::vector<std::string> order;
  // Drains the queue as the main loop would, answering each command with its name in quotes. The
  // order must be arrival order: Shutdown, then SetLayout.
  while (auto command = server.state.try_recv_command()) {
    order.emplace_back(command_name(command->args));
    command->reply.send(WebResponse{200, "\"" + order.back() + "\""});
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Shutdown", "SetLayout"}));
  // The second client's reply is read first, so each reply is matched to its own connection and
  // not to the order it is read in.
  auto second_reply = second.read_reply();
  auto first_reply = first.read_reply();
  ASSERT_TRUE(first_reply && second_reply);
  EXPECT_EQ(first_reply->body, "\"Shutdown\"");
  EXPECT_EQ(second_reply->body, "\"SetLayout\"");
}

// The snapshot was published 1 s ago, longer than the 200 ms reply wait. It is too old to serve,
// so the status request goes to the queue and times out with 504. The queued command is still
// waiting afterwards.
TEST(WebServer, AStatusPublishedBeforeAHungMainLoopIsNotAnsweredPastTheReplyWait) {
  WebOptions options = test::loopback_options();
  options.dispatch.reply_wait = 200ms;
  Running server(options);
  ReadSnapshots& snapshots = *server.state.read_snapshots();
  const auto document = [](ReadDocument) { return WebResponse{200, R"({"published":true})"}; };
  // The main loop's last frame ran longer ago than a queued request waits, and none since.
  snapshots.answer(ReadDocument::Status, ReadSnapshots::Clock::now());
  snapshots.publish(document, ReadSnapshots::Clock::now() - 1s);
  auto hung = http(server.port, "GET", "/api/status");
  ASSERT_TRUE(hung.has_value());
  EXPECT_EQ(hung->status, 504);
  EXPECT_EQ(hung->body, R"({"ok":false,"error":"Timeout"})");
  EXPECT_EQ(server.state.command_rx->lock()->waiting(), 1u) << "the request went to the queue";

  // The loop runs again (this thread plays it): the status answers 200 at once.
  auto reply = std::async(std::launch::async, [&] { return http(server.port, "GET", "/api/status"); });
  // This thread plays a running loop: each pass answers every queued command, including the old
  // status request, and republishes with a fresh time. It keeps going until the new request's
  // reply is ready.
  while (reply.wait_for(1ms) != std::future_status::ready) {
    while (auto command = server.state.try_recv_command()) command->reply.send(WebResponse{200, R"({"ran":true})"});
    snapshots.publish(document, ReadSnapshots::Clock::now());
  }
  auto running = reply.get();
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->status, 200);
}

// ---------------------------------------------------------------------------------------------
// Other web pages and misbehaving clients.

TEST(WebServerAccess, ForeignOriginIsRefusedAndNothingIsQueued) {
  Running server;
  test::TestMainLoop loop(server.state);
  auto reply = http(server.port, "POST", "/api/shutdown", {}, {{"Origin", "http://attacker.example"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 403);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"Cross-origin request refused"})");
  EXPECT_FALSE(reply->header("Access-Control-Allow-Origin").has_value());
  for (std::string origin : std::vector<std::string>{"null", "http://127.0.0.2:" + std::to_string(server.port), "file://",
                             "http://localhost:" + std::to_string(server.port)}) {
    EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Origin", origin}})->status, 403) << origin;
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(loop.executed().empty());
}

// An Origin naming exactly this server counts as the same origin. The command runs, and no CORS
// headers are added, just as for a request without an Origin.
TEST(WebServerAccess, SameOriginIsServedWithoutCorsHeaders) {
  Running server;
  test::TestMainLoop loop(server.state);
  std::string self = "http://127.0.0.1:" + std::to_string(server.port);
  auto reply = http(server.port, "POST", "/api/shutdown", {}, {{"Origin", self}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(reply->header("Access-Control-Allow-Origin").has_value());
  EXPECT_EQ(loop.executed(), std::vector<std::string>{"Shutdown"});
  auto plain = http(server.port, "GET", "/api/status");
  EXPECT_FALSE(plain->header("Access-Control-Allow-Origin").has_value());
}

// The same address on another port is allowed and echoed, with Vary: Origin.
TEST(WebServerAccess, SameHostOnAnotherPortGetsItsOriginEchoed) {
  Running server;
  test::TestMainLoop loop(server.state);
  auto reply = http(server.port, "GET", "/api/status", {}, {{"Origin", "http://127.0.0.1:1928"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("Access-Control-Allow-Origin"), "http://127.0.0.1:1928");
  EXPECT_EQ(reply->header("Vary"), "Origin");
}

// A foreign Host is refused with 403 even for the static page, with or without a port. localhost,
// [::1], any port up to 65535, an empty port and this machine's first name are all accepted.
TEST(WebServerAccess, HostMustBeAnAddressLocalhostOrThisMachine) {
  Running server;
  test::TestMainLoop loop(server.state);
  auto refused = http(server.port, "GET", "/", {}, {{"Host", "attacker.example"}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, R"({"ok":false,"error":"Host not allowed"})");
  EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Host", "attacker.example:80"}})->status, 403);
  EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Host", "localhost:" + std::to_string(server.port)}})->status,
            200);
  EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Host", "[::1]:80"}})->status, 200);
  EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Host", "127.0.0.1:65535"}})->status, 200);
  EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Host", "127.0.0.1:"}})->status, 200);
  HostNames names = HostNames::of_this_machine();
  ASSERT_FALSE(names.names.empty());
  EXPECT_EQ(http(server.port, "GET", "/api/status", {}, {{"Host", names.names[0]}})->status, 200);
}

// Checks check_request_access directly with two given names. The name match ignores letter case.
// An address Host accepts an Origin with that address on another port. A missing Host, an unknown
// name, a known address followed by more labels, a port above 65535, and a Host with quotes or
// spaces are refused. So are Origins whose address differs or has extra labels.
TEST(WebServerAccess, HostAndOriginParsing) {
  HostNames names{{"studio", "studio.local"}};
  auto ok = [&](std::optional<std::string> host, std::optional<std::string> origin = std::nullopt) {
    return !check_request_access(host, origin, names).refusal.has_value();
  };
  EXPECT_TRUE(ok("STUDIO.local:8080"));
  EXPECT_TRUE(ok("192.168.1.20:1928", "http://192.168.1.20:1929"));
  EXPECT_FALSE(ok(std::nullopt));
  EXPECT_FALSE(ok("studio.example"));
  EXPECT_FALSE(ok("127.0.0.1.attacker.example"));
  EXPECT_FALSE(ok("studio:99999"));
  EXPECT_FALSE(ok("studio\"; script-src *"));
  EXPECT_FALSE(ok("192.168.1.20", "http://192.168.1.21"));
  EXPECT_FALSE(ok("192.168.1.20", "http://192.168.1.20.evil"));
}

// A declared 2 MiB length is refused with 413 from the head alone, before any body byte is sent,
// and no command runs. The same 2 MiB body sent in full gets the same answer.
TEST(WebServerAccess, OversizedBodyGets413WithoutBeingRead) {
  Running server;
  test::TestMainLoop loop(server.state);
  test::Client client(server.port);
  ASSERT_TRUE(client.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2097152\r\n\r\n"));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 413);
  EXPECT_TRUE(loop.executed().empty());
  // A whole 2 MiB body sent at once gets the same answer.
  auto sent = http(server.port, "POST", "/api/layout", std::string(2 * 1024 * 1024, 'x'));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->status, 413);
}

// With 150 ms for the head and for the body, three clients are closed: one that sends nothing, one
// that stops mid-head, and one that sends 4 of 20 body bytes. A normal request afterwards is still
// answered.
TEST(WebServerAccess, SilentOrSlowClientsAreDisconnected) {
  WebOptions options = test::loopback_options();
  options.limits.head_timeout = 150ms;
  options.limits.body_timeout = 150ms;
  Running server(options);
  test::TestMainLoop loop(server.state);
  test::Client silent(server.port);
  EXPECT_TRUE(silent.closed_within(ovrex::test::kHangTimeout));
  test::Client half_head(server.port);
  ASSERT_TRUE(half_head.send("GET /api/status HTTP/1.1\r\nHost: 127"));
  EXPECT_TRUE(half_head.closed_within(ovrex::test::kHangTimeout));
  test::Client slow_body(server.port);
  ASSERT_TRUE(slow_body.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n{\"na"));
  EXPECT_TRUE(slow_body.closed_within(ovrex::test::kHangTimeout));
  EXPECT_EQ(http(server.port, "GET", "/api/status")->status, 200);
}

// A 200 ms head time-out ends the truncated inputs quickly. Whether each one is answered or closed
// does not matter; what matters is that the final status request still gets 200.
TEST(WebServerAccess, GarbageAndTruncatedRequestsLeaveTheServerAnswering) {
  WebOptions options = test::loopback_options();
  options.limits.head_timeout = 200ms;
  Running server(options);
  test::TestMainLoop loop(server.state);
  std::vector<std::string> inputs = {
      "\r\n\r\n",
      "GARBAGE\r\n\r\n",
      "GET\r\n\r\n",
      "GET / HTTP/9.9\r\n\r\n",
      "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
      "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n",
      "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc",
      "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n\r\n",
      std::string("\x00\x01\x02\xff\xfe", 5),
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(20000, 'X') + "\r\n\r\n",
  };
  // A fixed-seed linear congruential generator, so the noise bytes are the same on every run.
  unsigned seed = 7;
  for (int i = 0; i < 30; ++i) {
    std::string noise(64, '\0');
    for (char& ch : noise) ch = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // Noise in the target, and the first i noise bytes as a header line. i runs from 0 to 29, so
    // the first input has an empty header line.
    inputs.push_back("GET /api/" + noise + " HTTP/1.1\r\n" + noise.substr(0, i) + "\r\n\r\n");
  }
  for (const std::string& input : inputs) {
    test::Client client(server.port);
    client.send(input);
    client.closed_within(1s);
  }
  auto reply = http(server.port, "GET", "/api/status");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
}

// Sends chunks of 64 KiB after a chunked head, up to 20 of them (1,310,720 bytes). The loop stops
// early once a send fails, because the server may close the connection as soon as it refuses. The
// reply must be 413, and no command may run.
TEST(WebServerAccess, ChunkedBodyOverTheLimitGets413) {
  Running server;
  test::TestMainLoop loop(server.state);
  test::Client client(server.port);
  ASSERT_TRUE(client.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string chunk(64 * 1024, 'x');
  char size_line[32];
  // 65536 in hex gives the size line "10000\r\n".
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  for (int i = 0; i < 20; ++i) {
    if (!client.send(std::string(size_line) + chunk + "\r\n")) break;
  }
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 413);
  EXPECT_TRUE(loop.executed().empty());
}

// A 70,000-byte trailer after the last chunk is refused with 431 and the connection closed, and
// the command does not run. The server goes on answering others.
TEST(WebServerAccess, OversizedTrailerIsRefusedAndTheServerGoesOnAnswering) {
  Running server;
  test::TestMainLoop loop(server.state);
  test::Client client(server.port);
  ASSERT_TRUE(client.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "2\r\n{}\r\n0\r\nX-T: " + std::string(70000, 't') + "\r\n\r\n"));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 431);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"Request header fields too large"})");
  EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
  EXPECT_TRUE(loop.executed().empty());
  auto next = http(server.port, "GET", "/api/status");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, 200);
}

// One unreadable request: what is sent, and the status and error text expected in the JSON reply.
struct RefusedCase {
  std::string request;
  int status;
  std::string error;
};

// A whole request of its own: sent as a body, or after a request, it must never run.
std::string hidden_request() {
  const std::string body = R"({"output_fps":48})";
  return "PATCH /api/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// `body` in the chunked coding, one chunk and the last.
std::string in_one_chunk(const std::string& body) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// Each case gets its own connection and must be answered with its status and error, Connection:
// close, and a closed connection. No command may run in any case, and the server must still answer
// afterwards.
TEST(WebServerAccess, RequestsThatCannotBeReadAreAnsweredAndClosed) {
  Running server;
  test::TestMainLoop loop(server.state);
  const std::string post = "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string hidden = hidden_request();
  // A body framed by these codings would hide a request: none of them ends in a single chunked.
  const auto coded = [&](const std::string& codings) { return post + codings + "\r\n" + hidden; };
  const std::string bad = "Bad request";
  const std::vector<RefusedCase> cases{
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n\r\n", 400, "More than one Host header"},
      {"GET / HTTP/1.1\r\nHost: attacker.example\r\nhost: 127.0.0.1\r\n\r\n", 400, "More than one Host header"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 431,
       "Request header fields too large"},
      {chunked + "zz\r\n", 400, bad},
      // Lines end in CR LF, those of a chunked body's framing like the head's: a bare LF in either.
      {"GET / HTTP/1.1\nHost: 127.0.0.1\n\n", 400, bad},
      {"\nGET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {chunked + "12\n{ \"name\" : \"3x3\" }\n0\n\n", 400, bad},
      {chunked + "12\r\n{ \"name\" : \"3x3\" }\n0\r\n\r\n", 400, bad},
      {chunked + "12\r\n{ \"name\" : \"3x3\" }\r\n0\n\r\n", 400, bad},
      {chunked + "12\r\n{ \"name\" : \"3x3\" }\r\n0\r\n\n", 400, bad},
      {chunked + "12\r\n{ \"name\" : \"3x3\" }\r\n0\r\nX-T: v\n\r\n", 400, bad},
      {chunked + std::string(30000, '1') + "\r\n", 431, "Request header fields too large"},
      {post + "Content-Length: 2000000\r\n\r\n", 413, "Request body too large"},
      // Transfer codings: only a single, final chunked frames a body.
      {coded("Transfer-Encoding: gzip\r\n"), 400, bad},
      {coded("Transfer-Encoding: chunked, gzip\r\n"), 400, bad},
      {coded("Transfer-Encoding: identity\r\n"), 400, bad},
      {coded("Transfer-Encoding: x\r\n"), 400, bad},
      {coded("Transfer-Encoding: chunked, chunked\r\n"), 400, bad},
      {coded("Transfer-Encoding: Chunked, CHUNKED\r\n"), 400, bad},
      {coded("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), 400, bad},
      {coded("Transfer-Encoding: Chunked\r\nTransfer-Encoding: CHUNKED\r\n"), 400, bad},
      {coded("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n"), 400, bad},
      {coded("Transfer-Encoding: chunked;q=1\r\n"), 400, bad},
      {coded("Transfer-Encoding: \r\n"), 400, bad},
      {coded("Transfer-Encoding: chunked, \"gzip\"\r\n"), 400, bad},
      // A coding the server does not implement before the final chunked.
      {post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + in_one_chunk("{}") + hidden, 501,
       "Transfer coding not implemented"},
      {post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + in_one_chunk("{}") + hidden, 501,
       "Transfer coding not implemented"},
      // HTTP/1.0 knows no transfer coding: its framing cannot be trusted, whatever it asks for.
      {"POST /api/layout HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n" +
           in_one_chunk(R"({"name":"x"})") + hidden,
       400, bad},
      // A length and a coding, or lengths that disagree or are not digits.
      {post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + in_one_chunk(hidden), 400, bad},
      {post + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n" + in_one_chunk(hidden), 400, bad},
      {post + "Content-Length: 2, 4\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: 2\r\nContent-Length: 4\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: +2\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: -2\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: 0x2\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: 2 2\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: 2,\r\n\r\n{}" + hidden, 400, bad},
      {post + "Content-Length: \r\n\r\n" + hidden, 400, bad},
      {post + "Content-Length : 2\r\n\r\n{}" + hidden, 400, bad},
      // Field lines: folded, starting with whitespace, a name that is no token, a bare CR.
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\r\n b\r\n\r\n" + hidden, 400, bad},
      {"GET /api/status HTTP/1.1\r\n X-A: a\r\nHost: 127.0.0.1\r\n\r\n" + hidden, 400, bad},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX A: a\r\n\r\n" + hidden, 400, bad},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n: a\r\n\r\n" + hidden, 400, bad},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\rb\r\n\r\n" + hidden, 400, bad},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n" + hidden, 400, bad},
      // Request lines.
      {"GET  /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET /api/status  HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET /api/status HTTP/1.1 \r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET /api/status http/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET /api/status HTTP/1.10\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET /api/\tstatus HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET https://127.0.0.1/api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET http://user@127.0.0.1/api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET http:///api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, bad},
      {"GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n", 505, "HTTP version not supported"},
      {"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 505, "HTTP version not supported"},
      {"GET / HTTP/0.9\r\nHost: 127.0.0.1\r\n\r\n", 505, "HTTP version not supported"},
      // Host: one, and well formed.
      {"GET /api/status HTTP/1.1\r\n\r\n" + hidden, 400, "Missing Host header"},
      {"GET http://127.0.0.1/api/status HTTP/1.1\r\n\r\n" + hidden, 400, "Missing Host header"},
      {"GET /api/status HTTP/1.0\r\n\r\n" + hidden, 400, "Missing Host header"},
      {"GET /api/status HTTP/1.1\r\nHost:\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1, 127.0.0.1\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1,localhost\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1 x\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8x\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: [::1\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: [zz]:80\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: user@127.0.0.1\r\n\r\n" + hidden, 400, "Invalid Host header"},
      // A port is a number up to 65535.
      {"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:99999\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: localhost:65536\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET /api/status HTTP/1.1\r\nHost: [::1]:4294967377\r\n\r\n" + hidden, 400, "Invalid Host header"},
      {"GET http://127.0.0.1:99999/api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + hidden, 400, bad},
  };
  // SCOPED_TRACE labels each failure with the first 120 bytes of its request. Some requests are
  // tens of kilobytes.
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 120));
    test::Client client(server.port);
    // What follows the refused request on its connection is never read as a request.
    ASSERT_TRUE(client.send(c.request + hidden));
    auto reply = client.read_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, R"({"ok":false,"error":")" + c.error + "\"}");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
    // A zero wait checks that no second reply is already there once the connection has closed.
    EXPECT_FALSE(client.read_reply(std::chrono::milliseconds(0)).has_value()) << "a second reply";
  }
  // Compared with an empty vector, so a failure prints every command that ran.
  EXPECT_EQ(loop.executed(), std::vector<std::string>{});
  EXPECT_EQ(http(server.port, "GET", "/api/status")->status, 200);
}

// A request group that must be served, with the commands it must run in order. replies defaults to
// the number of commands; this works only because commands is declared before it.
struct ServedCase {
  std::string what;
  std::string requests;
  std::vector<std::string> commands;  // those the requests make, in their order
  std::size_t replies = commands.size();
};

// Each group is sent in one write. Its replies are read in turn and must all be 200, and the
// commands must run in the listed order. An absolute target's host is checked instead of the Host
// header, which is why the foreign Host case is served.
TEST(WebServerAccess, FramingsThatHttpAllowsAreServedAndPipelinedRequestsKept) {
  Running server;
  const std::string port = std::to_string(server.port);
  const std::string status = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string layout_body = R"({"name":"x"})";
  const std::string layout = "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12\r\n\r\n" + layout_body;
  const std::vector<ServedCase> cases{
      {"empty lines before a request line", "\r\n\r\n" + status, {"Status"}},
      {"one CR LF too many after a body", layout + "\r\n" + status, {"SetLayout", "Status"}},
      {"a later minor version, read as 1.1", "GET /api/status HTTP/1.2\r\nHost: 127.0.0.1\r\n\r\n" + status,
       {"Status", "Status"}},
      {"an address as the target", "GET http://127.0.0.1:" + port + "/api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       {"Status"}},
      {"an address whose host counts instead of Host's",
       "GET HTTP://127.0.0.1/api/status?x=1 HTTP/1.1\r\nHost: attacker.example\r\n\r\n", {"Status"}},
      {"the chunked coding in any letter case",
       "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n" + in_one_chunk(layout_body) +
           status,
       {"SetLayout", "Status"}},
      {"one length given twice", "POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12, 12\r\n\r\n" +
                                     layout_body + status,
       {"SetLayout", "Status"}},
      {"a port left empty", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:\r\n\r\n", {"Status"}},
      {"the asterisk with OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + status, {"Status"}, 2},
  };
  for (const ServedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh loop for each case, so executed lists only that case's commands.
    test::TestMainLoop loop(server.state);
    test::Client client(server.port);
    ASSERT_TRUE(client.send(c.requests));
    for (std::size_t i = 0; i < c.replies; ++i) {
      auto reply = client.read_reply();
      ASSERT_TRUE(reply.has_value()) << i;
      EXPECT_EQ(reply->status, 200) << i << " " << reply->body;
    }
    EXPECT_EQ(loop.executed(), c.commands);
  }
}

// When the target is an absolute address, its host is the one checked. A foreign host there is
// refused with 403 even though the Host header names this machine.
TEST(WebServerAccess, AnAddressTargetIsCheckedAsAHostIs) {
  Running server;
  test::TestMainLoop loop(server.state);
  test::Client client(server.port);
  ASSERT_TRUE(client.send("GET http://attacker.example/api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 403);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"Host not allowed"})");
  EXPECT_TRUE(loop.executed().empty());
}

// The body time-out is set far above every wait in the test, so only a server that handles
// connections one at a time could fail it.
TEST(WebServerAccess, ATricklingBodyDelaysNoOtherClient) {
  WebOptions options = test::loopback_options();
  options.limits.body_timeout = 4 * ovrex::test::kHangTimeout;  // the body may take longer than any wait here
  Running server(options);
  test::TestMainLoop loop(server.state);
  const std::string body = R"({"name":"x"})";
  test::Client slow(server.port);
  // The head and the first body byte, "{", of the 12-byte body.
  ASSERT_TRUE(slow.send("POST /api/layout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12\r\n\r\n{"));
  // One more byte of the body before each other client's request: each is answered while that
  // body is still coming, as it ends only after them (a server waiting for it would answer none).
  for (std::size_t i = 1; i <= 3; ++i) {
    // For i from 1 to 3 this sends body bytes 1 to 3, one per pass, and a status request from
    // another client must be answered in between.
    ASSERT_TRUE(slow.send(body.substr(i, 1)));
    auto reply = http(server.port, "GET", "/api/status");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_EQ(loop.executed(), std::vector<std::string>(3, "Status"));
  // substr(4) sends the remaining 8 bytes, which completes the 12-byte body, so the kept request
  // runs as SetLayout.
  ASSERT_TRUE(slow.send(body.substr(4)));
  auto slow_reply = slow.read_reply();
  ASSERT_TRUE(slow_reply.has_value()) << "the trickling request was kept";
  EXPECT_EQ(slow_reply->body, R"({"command":"SetLayout"})");
}

// With room for one idle keep-alive connection, the first client keeps its connection. The second
// is answered with Connection: close and closed. Once the first leaves with Connection: close, a
// third client is kept again.
TEST(WebServerAccess, OnlySoManyConnectionsAreKeptOpenWaitingForAnotherRequest) {
  WebOptions options = test::loopback_options();
  options.limits.max_idle_keep_alive = 1;
  Running server(options);
  test::TestMainLoop loop(server.state);
  test::Client first(server.port);
  ASSERT_TRUE(first.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto kept = first.read_reply();
  ASSERT_TRUE(kept.has_value());
  EXPECT_NE(kept->header("Connection"), "close");
  test::Client second(server.port);
  ASSERT_TRUE(second.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto closed = second.read_reply();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->status, 200);
  EXPECT_EQ(closed->header("Connection"), "close");
  EXPECT_TRUE(second.closed_within(ovrex::test::kHangTimeout));
  // The kept connection still serves; once it is gone its place is free again.
  ASSERT_TRUE(first.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(first.read_reply().has_value());
  test::Client third(server.port);
  ASSERT_TRUE(third.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  auto again = third.read_reply();
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->header("Connection"), "close");
}

// With two places, both are taken: one by a silent client and one by a client now idle after its
// reply. Three more clients are still each served. Both earlier connections end up closed, which
// shows that clients who send nothing give up their places.
TEST(WebServerAccess, AtTheConnectionLimitTheLongestSilentClientMakesRoom) {
  WebOptions options = test::loopback_options();
  options.limits.max_connections = 2;
  Running server(options);
  test::TestMainLoop loop(server.state);
  test::Client oldest(server.port);
  test::Client kept(server.port);
  ASSERT_TRUE(kept.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(kept.read_reply().has_value());
  // Both places are taken by clients that send nothing (the head time-out is 10 s).
  for (int i = 0; i < 3; ++i) {
    test::Client next(server.port);
    ASSERT_TRUE(next.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    auto reply = next.read_reply();
    ASSERT_TRUE(reply.has_value()) << i;
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_TRUE(oldest.closed_within(ovrex::test::kHangTimeout));
  EXPECT_TRUE(kept.closed_within(ovrex::test::kHangTimeout));
}

TEST(WebServerOptions, BindAddressComesFromTheEnvironment) {
  ::unsetenv("OVREX_WEB_BIND_ADDRESS");
  EXPECT_EQ(WebOptions::from_environment().bind_host, "0.0.0.0");
  ::setenv("OVREX_WEB_BIND_ADDRESS", "127.0.0.1", 1);
  EXPECT_EQ(WebOptions::from_environment().bind_host, "127.0.0.1");
  ::unsetenv("OVREX_WEB_BIND_ADDRESS");
}

}  // namespace
}  // namespace ovrex::web
