// The HTTP server component on its own: queued requests, unblock, released requests, raw
// take-over, and the framing of replies.

#include <gtest/gtest.h>

#include <thread>

#include "support/wait.h"
#include "web/http_server.h"
#include "web/restarting_loop.h"
#include "web/web_state.h"
#include "web/web_test_support.h"

namespace ovrex::web {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<HttpServer> bind_loopback() {
  auto server = HttpServer::bind("127.0.0.1:0");
  EXPECT_TRUE(server.ok());
  return std::move(server).value();
}

TEST(HttpServerComponent, ReleasedRequestIsAnsweredWithAnEmpty500) {
  auto server = bind_loopback();
  test::Client client(server->port());
  client.send("GET /x?y=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto request = server->recv();
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request.value()->method(), "GET");
  EXPECT_EQ(request.value()->target(), "/x?y=1");
  EXPECT_EQ(request.value()->header("HOST"), "127.0.0.1");
  request.value().reset();
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->reason, "Internal Server Error");
  EXPECT_EQ(reply->body, "");
}

TEST(HttpServerComponent, ReplyFromTextHasTheDefaultTypeUnlessOneIsGiven) {
  auto server = bind_loopback();
  test::Client client(server->port());
  client.send("GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n");
  auto first = server->recv();
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first.value()->respond(418, {}, "tea").ok());
  auto second = server->recv();
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.value()->respond(200, {{"Content-Type", "application/json"}, {"X-A", "1"}}, "{}").ok());
  auto a = client.read_reply();
  auto b = client.read_reply();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(a->body, "tea");
  EXPECT_EQ(b->header("Content-Type"), "application/json");
  EXPECT_EQ(b->header("X-A"), "1");
  EXPECT_EQ(b->headers[0].first, "Date");
  EXPECT_EQ(b->headers[1].first, "Server");
}

TEST(HttpServerComponent, UnblockWakesOneWaitingReceive) {
  auto server = bind_loopback();
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    server->unblock();
  });
  auto woken = server->recv();
  waker.join();
  ASSERT_FALSE(woken.ok());
  EXPECT_EQ(woken.error(), "thread unblocked");
}

TEST(HttpServerComponent, TakenConnectionWritesRawBytesAndShutdownClosesIt) {
  auto server = bind_loopback();
  test::Client client(server->port());
  client.send("GET /raw HTTP/1.1\r\nHost: h\r\n\r\n");
  auto request = server->recv();
  ASSERT_TRUE(request.ok());
  std::unique_ptr<RawConnection> raw = request.value()->take_connection();
  request.value().reset();  // already answered: no 500
  ASSERT_TRUE(raw->write("hello").ok());
  std::string got;
  ASSERT_TRUE(client.read_until_size(got, 5, ovrex::test::kHangTimeout));
  EXPECT_EQ(got, "hello");
  server->shutdown();
  EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
  EXPECT_FALSE(raw->write("more").ok());
}

TEST(HttpServerComponent, BindErrorNamesTheAddress) {
  auto first = bind_loopback();
  std::string address = "127.0.0.1:" + std::to_string(first->port());
  auto second = HttpServer::bind(address);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().rfind("failed to bind to " + address + ": Address already in use", 0), 0u) << second.error();
  EXPECT_FALSE(HttpServer::bind("nowhere:80").ok());
}

TEST(HttpServerComponent, AFailingLoopIsLoggedAndStartedAgainUntilItReturns) {
  int runs = 0;
  ::testing::internal::CaptureStderr();
  run_restarting("web-test", [&] {
    ++runs;
    if (runs == 1) throw std::length_error("field value too large");
    if (runs == 2) throw 7;
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Web API: thread 'web-test' failed: field value too large; restarting it\n"
            "Web API: thread 'web-test' failed; restarting it\n");
}

TEST(WebServerThread, AReceiveErrorOtherThanStopIsLoggedAndServingGoesOn) {
  std::uint16_t port = test::free_port();
  auto made = WebState::try_new(port, std::make_shared<LatestJpeg>(), test::loopback_options());
  ASSERT_TRUE(made.ok());
  WebState state = std::move(made).value();
  ::testing::internal::CaptureStderr();
  state.server->unblock();  // a wake-up that is not a stop
  ASSERT_TRUE(ovrex::test::eventually([&] {
    auto page = test::http(port, "GET", "/");
    return page && page->status == 200;
  }));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Web API recv error: thread unblocked\n");
  state.stop();
}

}  // namespace
}  // namespace ovrex::web
