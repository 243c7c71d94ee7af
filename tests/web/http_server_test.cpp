// The HTTP server component on its own: queued requests, unblock, released requests, raw
// take-over, the framing of replies, and what it answers as it shuts down.

#include <gtest/gtest.h>

#include <future>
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

// Chunk lines (size and extensions) and trailers (their lines with line ends) may each take up
// to the head's limit; one byte more is refused with 431 and nothing is queued.
struct ChunkFramingCase {
  const char* what;
  std::string body;
  bool served;
};

constexpr std::size_t kLimit = HttpLimits{}.max_head_bytes;

// The next queued request, or none when there is none within the hang time-out.
std::unique_ptr<HttpRequest> next_request(HttpServer& server) {
  std::promise<std::unique_ptr<HttpRequest>> taken;
  std::future<std::unique_ptr<HttpRequest>> request = taken.get_future();
  std::thread receiver([&] {
    auto got = server.recv();
    taken.set_value(got.ok() ? std::move(got).value() : nullptr);
  });
  if (request.wait_for(ovrex::test::kHangTimeout) != std::future_status::ready) server.unblock();
  receiver.join();
  return request.get();
}

// Reads the 431 reply to a head or chunk framing past the limit; the server then closes.
void expect_too_large_and_closed(test::Client& client) {
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 431);
  EXPECT_EQ(reply->body, R"({"ok":false,"error":"Request header fields too large"})");
  EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
}

// Answers `request` with 200 and reads that reply at the client.
void answer_and_expect_200(HttpRequest& request, test::Client& client) {
  ASSERT_TRUE(request.respond(200, {}, "ok").ok());
  auto reply = client.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
}

// Trailer lines of exactly `bytes` bytes with their line ends, in lines of about 1000 bytes.
std::string trailer_lines(std::size_t bytes) {
  std::string out;
  for (int i = 0; bytes > 0; ++i) {
    std::string name = "X-T" + std::to_string(i) + ": ";
    std::size_t value = std::min<std::size_t>(1000, bytes - name.size() - 2);
    if (bytes - (name.size() + value + 2) < 20) value = bytes - name.size() - 2;  // no short last line
    out += name + std::string(value, 'v') + "\r\n";
    bytes -= name.size() + value + 2;
  }
  return out;
}

TEST(HttpServerComponent, ChunkLinesAndTrailersUpToTheHeadLimitAreServedAndLongerOnesGet431) {
  const std::string ext_at_limit = ";" + std::string(kLimit - 2, 'e');  // after one size digit
  const std::vector<ChunkFramingCase> cases{
      {"a chunk line at the limit", "2" + ext_at_limit + "\r\n{}\r\n0\r\n\r\n", true},
      {"a chunk line one byte over", "2" + ext_at_limit + "e\r\n{}\r\n0\r\n\r\n", false},
      {"size digits at the limit", std::string(kLimit - 1, '0') + "2\r\n{}\r\n0\r\n\r\n", true},
      {"size digits one byte over", std::string(kLimit, '0') + "2\r\n{}\r\n0\r\n\r\n", false},
      {"the last chunk line and the trailers each at the limit",
       "2\r\n{}\r\n0" + ext_at_limit + "\r\n" + trailer_lines(kLimit) + "\r\n", true},
      {"the last chunk line one byte over", "2\r\n{}\r\n0" + ext_at_limit + "e\r\n\r\n", false},
      {"one trailer line at the limit", "2\r\n{}\r\n0\r\nX-T: " + std::string(kLimit - 7, 'v') + "\r\n\r\n", true},
      {"one trailer line one byte over",
       "2\r\n{}\r\n0\r\nX-T: " + std::string(kLimit - 6, 'v') + "\r\n\r\n", false},
      {"trailer lines one byte over together", "2\r\n{}\r\n0\r\n" + trailer_lines(kLimit + 1) + "\r\n", false},
  };
  auto server = bind_loopback();
  for (const ChunkFramingCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::Client client(server->port());
    ASSERT_TRUE(client.send("POST /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body));
    if (c.served) {
      auto request = next_request(*server);
      ASSERT_TRUE(request);
      EXPECT_EQ(request->target(), "/chunked");
      EXPECT_EQ(request->read_body().bytes, "{}");
      ASSERT_NO_FATAL_FAILURE(answer_and_expect_200(*request, client));
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(expect_too_large_and_closed(client));
    // Nothing was queued: the next request taken is another client's.
    test::Client next(server->port());
    ASSERT_TRUE(next.send("GET /next HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto request = next_request(*server);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target(), "/next");
    ASSERT_TRUE(request->respond(200, {}, "ok").ok());
  }
}

TEST(HttpServerComponent, HeadsUpToTheLimitAreServedAndLongerOnesGet431) {
  auto server = bind_loopback();
  for (std::size_t target : {std::size_t{1}, std::size_t{5000}}) {
    for (std::size_t head_bytes : {kLimit, kLimit + 1}) {
      const std::string start = "GET /" + std::string(target - 1, 'p') + " HTTP/1.1\r\nHost: h\r\nX-B: ";
      const std::string head = start + std::string(head_bytes - start.size() - 4, 'b') + "\r\n\r\n";
      ASSERT_EQ(head.size(), head_bytes);
      SCOPED_TRACE("target of " + std::to_string(target) + ", head of " + std::to_string(head_bytes));
      test::Client client(server->port());
      ASSERT_TRUE(client.send(head));
      if (head_bytes <= kLimit) {
        auto request = next_request(*server);
        ASSERT_TRUE(request);
        ASSERT_NO_FATAL_FAILURE(answer_and_expect_200(*request, client));
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(expect_too_large_and_closed(client));
    }
  }
}

// Read and write time-outs that nothing in a test outlasts, so that a shutdown ends only by what
// the test does.
HttpLimits unhurried_limits() {
  HttpLimits limits;
  limits.head_timeout = limits.body_timeout = limits.write_timeout = std::chrono::hours(1);
  return limits;
}

// A closing answer that names the request it answers.
void answer_naming_the_target(HttpRequest& request) {
  (void)request.respond(503, {{"Content-Type", "application/json"}, {"X-Closing", request.target()}}, "{}");
}

// The server's shutdown on a thread of its own (it waits for the requests in hand), joined when
// this goes.
class ShutdownOnAnotherThread {
 public:
  explicit ShutdownOnAnotherThread(HttpServer& server) : thread_([&server] { server.shutdown(); }) {}
  ~ShutdownOnAnotherThread() { thread_.join(); }
  ShutdownOnAnotherThread(const ShutdownOnAnotherThread&) = delete;
  ShutdownOnAnotherThread& operator=(const ShutdownOnAnotherThread&) = delete;

 private:
  std::thread thread_;
};

// True once a new connection is refused: the shutdown closes the listener as it begins.
bool refuses_connections(std::uint16_t port) {
  return ovrex::test::eventually([port] { return !test::Client(port).connected(); });
}

// Closes the client when it goes, so that a connection the server still reads ends (declared
// after a ShutdownOnAnotherThread, it goes before the shutdown is waited for).
struct ClosedOnExit {
  test::Client& client;
  ~ClosedOnExit() { client.close(); }
};

// A head read by the server for certain (it asked for the body) whose body comes just before the
// shutdown (the request is then queued, or read as the shutdown begins) or after it began (read
// while the server shuts down): the request gets the closing answer, or an empty 503 when the
// server has none; its connection then closes.
TEST(HttpServerComponent, ARequestReadWhenTheServerShutsDownGetsTheClosingAnswerAndItsConnectionCloses) {
  struct Case {
    const char* what;
    bool with_answer;
    bool body_before_shutdown;
  };
  for (const Case& c : {Case{"body after the shutdown began", true, false},
                        Case{"body after the shutdown began, no closing answer", false, false},
                        Case{"body before the shutdown", true, true}}) {
    SCOPED_TRACE(c.what);
    auto bound = HttpServer::bind("127.0.0.1:0", unhurried_limits(),
                                  c.with_answer ? ClosingAnswer(answer_naming_the_target) : ClosingAnswer());
    ASSERT_TRUE(bound.ok());
    std::shared_ptr<HttpServer> server = std::move(bound).value();
    test::Client client(server->port());
    ASSERT_TRUE(client.send("POST /late HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    std::string interim;
    ASSERT_TRUE(client.read_until_size(interim, 25, ovrex::test::kHangTimeout));
    ASSERT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    if (c.body_before_shutdown) {
      ASSERT_TRUE(client.send("{}"));
    }
    ShutdownOnAnotherThread stopping(*server);
    ClosedOnExit closed_on_exit{client};
    ASSERT_TRUE(refuses_connections(server->port()));
    if (!c.body_before_shutdown) {
      ASSERT_TRUE(client.send("{}"));
    }
    auto reply = client.read_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(reply->reason, "Service Unavailable");
    EXPECT_EQ(reply->header("Connection"), "close");
    if (c.with_answer) {
      EXPECT_EQ(reply->header("X-Closing"), "/late");
      EXPECT_EQ(reply->body, "{}");
    } else {
      EXPECT_EQ(reply->body, "");
    }
    EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
  }
}

// A request in the consumer's hands as the server shuts down gets the consumer's answer, or the
// closing answer when the consumer lets it go unanswered (never the empty 500 of a release); a
// request sent after it on its connection is read and gets the closing answer, and the
// connection closes.
TEST(HttpServerComponent, ARequestInHandIsAnsweredByItsHolderAndTheNextOnItsConnectionGetsTheClosingAnswer) {
  for (const bool holder_answers : {true, false}) {
    SCOPED_TRACE(holder_answers ? "answered" : "released");
    auto bound = HttpServer::bind("127.0.0.1:0", unhurried_limits(), answer_naming_the_target);
    ASSERT_TRUE(bound.ok());
    std::shared_ptr<HttpServer> server = std::move(bound).value();
    test::Client client(server->port());
    ASSERT_TRUE(client.send("GET /held HTTP/1.1\r\nHost: h\r\n\r\nGET /next HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto received = server->recv();
    ASSERT_TRUE(received.ok());
    std::unique_ptr<HttpRequest> taken = std::move(received).value();
    ShutdownOnAnotherThread stopping(*server);
    ClosedOnExit closed_on_exit{client};
    // Let go before the shutdown is waited for, whatever happens below.
    std::unique_ptr<HttpRequest> held = std::move(taken);
    ASSERT_TRUE(refuses_connections(server->port()));
    if (holder_answers) {
      ASSERT_TRUE(held->respond(200, {}, "held").ok());
    } else {
      held.reset();
    }
    auto first = client.read_reply();
    ASSERT_TRUE(first.has_value());
    if (holder_answers) {
      EXPECT_EQ(first->status, 200);
      EXPECT_EQ(first->body, "held");
      auto next = client.read_reply();
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(next->status, 503);
      EXPECT_EQ(next->header("X-Closing"), "/next");
      EXPECT_EQ(next->header("Connection"), "close");
    } else {
      EXPECT_EQ(first->status, 503);
      EXPECT_EQ(first->header("X-Closing"), "/held");
      EXPECT_EQ(first->header("Connection"), "close");
    }
    EXPECT_TRUE(client.closed_within(ovrex::test::kHangTimeout));
    EXPECT_FALSE(client.read_reply(std::chrono::milliseconds(0)).has_value()) << "one reply too many";
  }
}

// Connections waiting for a request of which nothing has come close as the shutdown begins: it
// waits for none of their (here endless) time-outs.
TEST(HttpServerComponent, TheShutdownClosesConnectionsWaitingForARequestAtOnce) {
  auto bound = HttpServer::bind("127.0.0.1:0", unhurried_limits(), answer_naming_the_target);
  ASSERT_TRUE(bound.ok());
  std::shared_ptr<HttpServer> server = std::move(bound).value();
  test::Client kept_alive(server->port());
  ASSERT_TRUE(kept_alive.send("GET /a HTTP/1.1\r\nHost: h\r\n\r\n"));
  auto request = server->recv();
  ASSERT_TRUE(request.ok());
  ASSERT_NO_FATAL_FAILURE(answer_and_expect_200(*request.value(), kept_alive));
  test::Client silent(server->port());
  server->shutdown();
  EXPECT_TRUE(kept_alive.closed_within(ovrex::test::kHangTimeout));
  EXPECT_TRUE(silent.closed_within(ovrex::test::kHangTimeout));
  EXPECT_FALSE(test::Client(server->port()).connected());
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
