#pragma once
// A running engine (loopback NDI runtime, temporary database, fake audio devices) with its web
// server on a free loopback port. Requests go over HTTP from a helper thread while the test's
// own thread plays the main loop: it runs WebState::update until the reply is in, so the engine
// is only ever touched by the test's thread.

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "../core/engine_fixture.h"
#include "audio/input.h"
#include "web/web_state.h"
#include "web/web_test_support.h"

namespace ovrex::web::test {

class WebEngineTest : public core::test::EngineTest {
 protected:
  void TearDown() override {
    if (web) web->stop();
    web.reset();
    app.reset();
    EngineTest::TearDown();
  }

  // Builds the engine on the test's database and starts the web server.
  void start() {
    app = make_app();
    port = free_port();
    WebOptions options = loopback_options();
    options.dispatch.list_input_devices = [devices = backend] { return audio::input::list_input_devices(*devices); };
    auto made = WebState::try_new(port, std::make_shared<LatestJpeg>(), std::move(options));
    ASSERT_TRUE(made.ok()) << made.error();
    web.emplace(std::move(made).value());
  }

  // One request, answered while this thread runs the main loop's command step.
  HttpReply call(const std::string& method, const std::string& target, const std::string& body = {}) {
    auto reply = std::async(std::launch::async, [&] { return http(port, method, target, body); });
    while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) web->update(*app);
    std::optional<HttpReply> got = reply.get();
    EXPECT_TRUE(got.has_value()) << method << " " << target;
    return got.value_or(HttpReply{});
  }

  std::optional<std::string> setting(const std::string& key) { return db().get_setting(key); }

  std::unique_ptr<core::MultiviewerApp> app;
  std::optional<WebState> web;
  std::uint16_t port = 0;
};

}  // namespace ovrex::web::test
