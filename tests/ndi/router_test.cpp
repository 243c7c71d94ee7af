/*
 * Exercises NdiRouter against the loopback NDI runtime and checks four things after each step: the
 * route list, the lines the router prints, the call and live-instance counters kept by the
 * runtime's test control, and what a finder or receiver sees. Stdout is collected through
 * `capture` so that each printed log line can be compared exactly. The counters are per test, so
 * absolute counts such as two creates or one destroy describe only that test's own calls.
 * Receivers and in-process senders check frame forwarding, and a finder checks which outputs are
 * published.
 */
#include "ndi/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "ndi_test_control.h"
#include "receive_fixture.h"
#include "router_test_support.h"

namespace ovrex::ndi {
namespace {

using namespace std::chrono_literals;
using ndi_loopback::test::Call;
using ndi_loopback::test::call_count;
using ndi_loopback::test::Kind;
using ndi_loopback::test::live_instances;
using test::published_name;

// Runs `action` while standard output is being collected and returns what it wrote. An ASSERT
// inside the lambda only returns from the lambda, so the output is still taken here and the outer
// test goes on to report its own expectations.
std::string capture(const std::function<void()>& action) {
  test::CapturedStdout captured;
  action();
  return captured.take();
}

// Each test has a rendezvous directory of its own (set up by the receive-side fixture).
struct RouterTest : test::ReceiveTest {};

// Indices are positions in the route list and are not stable. After index 0 is removed, "Feed B"
// moves to 0, so the next route added gets index 1 again rather than 2.
TEST_F(RouterTest, RoutesAreNumberedInOrderAndRemovalMovesLaterOnesDown) {
  NdiRouter router;
  std::string out = capture([&] {
    auto first = router.add_route("Feed A");
    auto second = router.add_route("Feed B");
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(*second, 1u);
  });
  EXPECT_EQ(out, "Router: created route [0] \"Feed A\"\nRouter: created route [1] \"Feed B\"\n");
  // One live routing instance per route: two adds give 2 here, and the removal below drops it to
  // 1.
  EXPECT_EQ(live_instances(Kind::Routing), 2);
  // A fresh route points nowhere, and its `c_name` holds the name text as given.
  EXPECT_FALSE(router.routes()[0].target.has_value());
  ASSERT_TRUE(router.routes()[0].c_name);
  EXPECT_EQ(*router.routes()[0].c_name, "Feed A");

  out = capture([&] { EXPECT_TRUE(router.remove_route(0).ok()); });
  EXPECT_EQ(out, "Router: removed route [0] \"Feed A\"\n");
  ASSERT_EQ(router.routes().size(), 1u);
  EXPECT_EQ(router.routes()[0].name, "Feed B");
  EXPECT_EQ(live_instances(Kind::Routing), 1);
  EXPECT_EQ(call_count(Call::RoutingDestroy), 1u);
  EXPECT_FALSE(test::is_listed(published_name("Feed A")));
  EXPECT_TRUE(test::is_listed(published_name("Feed B")));

  // Feed B's id is recorded while it sits at index 0, so the check below can show that ids, unlike
  // indices, survive the shift.
  const std::uint64_t feed_b = router.routes()[0].id;
  out = capture([&] { EXPECT_EQ(*router.add_route("Feed C"), 1u); });
  EXPECT_EQ(out, "Router: created route [1] \"Feed C\"\n");
  EXPECT_EQ(router.routes()[0].id, feed_b) << "a route keeps its id when earlier ones go";
  EXPECT_NE(router.routes()[1].id, feed_b);
  EXPECT_NE(router.routes()[1].id, 1u) << "the removed route's id is not given out again";
}

// Both an index far past the end (5) and the index equal to the count (2, one past the last route)
// must be refused. Each refusal must print nothing and make no runtime routing call.
TEST_F(RouterTest, AnIndexBeyondTheRoutesIsRefusedAndChangesNothing) {
  NdiRouter router;
  capture([&] {
    ASSERT_TRUE(router.add_route("One").ok());
    ASSERT_TRUE(router.add_route("Two").ok());
  });
  const NdiSource source{"HOST (Cam)", "127.0.0.1:5961"};
  // Each entry pairs a label, used to tag failures, with a call that should be refused for its
  // index.
  const std::pair<const char*, std::function<Status()>> calls[] = {
      {"set_route", [&] { return router.set_route(5, source); }},
      {"clear_route", [&] { return router.clear_route(5); }},
      {"remove_route", [&] { return router.remove_route(5); }},
      {"rename_route", [&] { return router.rename_route(5, "Three"); }},
      {"remove_route at the count", [&] { return router.remove_route(2); }},
  };
  for (const auto& [name, call] : calls) {
    Status status;
    std::string out = capture([&] { status = call(); });
    EXPECT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error(), "Route index out of range") << name;
    EXPECT_EQ(out, "") << name;
  }
  ASSERT_EQ(router.routes().size(), 2u);
  EXPECT_EQ(router.routes()[1].name, "Two");
  // Only the two creates from setup reach the runtime, and no change, clear or destroy is ever
  // issued.
  EXPECT_EQ(call_count(Call::RoutingCreate), 2u);
  EXPECT_EQ(call_count(Call::RoutingChange), 0u);
  EXPECT_EQ(call_count(Call::RoutingClear), 0u);
  EXPECT_EQ(call_count(Call::RoutingDestroy), 0u);
}

// Embedded NUL bytes are checked before any runtime call.
TEST_F(RouterTest, TextsWithANulCharacterAreRefusedBeforeTheRuntimeSeesThem) {
  NdiRouter router;
  using namespace std::string_literals;
  std::string out = capture([&] {
    // The `s` suffix keeps the NUL and "Name" in the std::string. A plain literal would stop at
    // the NUL, and the router would see a valid "Bad".
    auto added = router.add_route("Bad\0Name"s);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "Route name contains null byte");
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(call_count(Call::RoutingCreate), 0u);

  capture([&] { ASSERT_TRUE(router.add_route("Good").ok()); });
  struct Case {
    const char* what;
    std::function<Status()> call;
    const char* error;
  };
  // Route name, source name and source URL each have their own error text. When both source fields
  // contain a NUL, the name is checked first, so its message is the one reported.
  const Case cases[] = {
      {"rename", [&] { return router.rename_route(0, "Bad\0Name"s); }, "Route name contains null byte"},
      {"source name", [&] { return router.set_route(0, {"Cam\0"s, "127.0.0.1:1"}); }, "Source name contains null byte"},
      {"source URL", [&] { return router.set_route(0, {"Cam", "127.0.0.1\0:1"s}); }, "Source URL contains null byte"},
      {"both: the name is named", [&] { return router.set_route(0, {"C\0"s, "\0"s}); },
       "Source name contains null byte"},
  };
  for (const auto& c : cases) {
    Status status;
    out = capture([&] { status = c.call(); });
    EXPECT_EQ(status.error(), c.error) << c.what;
    EXPECT_EQ(out, "") << c.what;
  }
  EXPECT_EQ(router.routes()[0].name, "Good");
  // Still one create, the one for "Good", so the refused rename never asked the runtime for a new
  // instance.
  EXPECT_EQ(call_count(Call::RoutingCreate), 1u);
  EXPECT_EQ(call_count(Call::RoutingChange), 0u);
}

// With routing-instance creation made to fail, adding a route fails. Renaming fails too, because a
// rename also needs a new instance. Neither may disturb the existing route's name, target,
// instance or published output.
TEST_F(RouterTest, ARefusedRoutingInstanceLeavesTheRouterAsItWas) {
  NdiRouter router;
  capture([&] {
    ASSERT_TRUE(router.add_route("Main").ok());
    ASSERT_TRUE(router.set_route(0, {"HOST (Cam)", "127.0.0.1:5961"}).ok());
  });
  const NDIlib_routing_instance_t before = router.routes()[0].instance.get();
  ndi_loopback::test::set_create_fails(Kind::Routing, true);

  // Seeded with an error so the lambda below can assign the real result to it.
  Result<size_t> added = make_error("");
  Status renamed;
  std::string out = capture([&] {
    added = router.add_route("Extra");
    renamed = router.rename_route(0, "Renamed");
  });
  EXPECT_EQ(added.error(), "Failed to create NDI routing instance");
  EXPECT_EQ(renamed.error(), "Failed to create NDI routing instance");
  EXPECT_EQ(out, "");
  ASSERT_EQ(router.routes().size(), 1u);
  EXPECT_EQ(router.routes()[0].name, "Main");
  EXPECT_EQ(router.routes()[0].target, "HOST (Cam)");
  EXPECT_EQ(router.routes()[0].instance.get(), before);
  EXPECT_EQ(call_count(Call::RoutingDestroy), 0u);
  EXPECT_TRUE(test::is_listed(published_name("Main")));
}

// The target is only updated after the runtime accepts the change. When the change is refused, the
// route keeps "HOST (Cam 1)" and nothing is printed.
TEST_F(RouterTest, ARefusedChangeKeepsThePreviousTarget) {
  NdiRouter router;
  std::string out = capture([&] {
    ASSERT_TRUE(router.add_route("Main").ok());
    ASSERT_TRUE(router.set_route(0, {"HOST (Cam 1)", "127.0.0.1:5961"}).ok());
  });
  EXPECT_EQ(out,
            "Router: created route [0] \"Main\"\n"
            "Router: route [0] \"Main\" -> \"HOST (Cam 1)\"\n");
  ndi_loopback::test::set_routing_change_fails(true);
  Status status;
  out = capture([&] { status = router.set_route(0, {"HOST (Cam 2)", "127.0.0.1:5962"}); });
  EXPECT_EQ(status.error(), "NDIlib_routing_change failed");
  EXPECT_EQ(out, "");
  EXPECT_EQ(router.routes()[0].target, "HOST (Cam 1)");
}

// Clearing is not skipped for a route without a target: the runtime still gets one clear call, and
// the log line still appears.
TEST_F(RouterTest, ClearingARouteThatNeverHadATargetStillClearsAndSaysSo) {
  NdiRouter router;
  capture([&] { ASSERT_TRUE(router.add_route("Idle").ok()); });
  std::string out = capture([&] { EXPECT_TRUE(router.clear_route(0).ok()); });
  EXPECT_EQ(out, "Router: cleared route [0] \"Idle\"\n");
  EXPECT_EQ(call_count(Call::RoutingClear), 1u);
  EXPECT_FALSE(router.routes()[0].target.has_value());
}

// A rename withdraws the old output and publishes a new instance under the new name. That is why
// the id, the instance and the target all change: create count 2, destroy count 1, one live
// instance.
TEST_F(RouterTest, RenamingReplacesThePublishedOutputAndForgetsTheTarget) {
  NdiRouter router;
  std::string out = capture([&] {
    ASSERT_TRUE(router.add_route("Old Name").ok());
    ASSERT_TRUE(router.set_route(0, {"HOST (Cam)", "127.0.0.1:5961"}).ok());
  });
  ASSERT_TRUE(test::is_listed(published_name("Old Name")));
  const NDIlib_routing_instance_t before = router.routes()[0].instance.get();
  const std::uint64_t id_before = router.routes()[0].id;

  out = capture([&] { EXPECT_TRUE(router.rename_route(0, "New Name").ok()); });
  EXPECT_NE(router.routes()[0].id, id_before) << "the new output has an identity of its own";
  EXPECT_EQ(out, "Router: renamed route [0] \"Old Name\" -> \"New Name\"\n");
  EXPECT_EQ(router.routes()[0].name, "New Name");
  ASSERT_TRUE(router.routes()[0].c_name);
  EXPECT_EQ(*router.routes()[0].c_name, "New Name");
  EXPECT_FALSE(router.routes()[0].target.has_value());
  EXPECT_NE(router.routes()[0].instance.get(), before);
  EXPECT_EQ(call_count(Call::RoutingCreate), 2u);
  EXPECT_EQ(call_count(Call::RoutingDestroy), 1u);
  EXPECT_EQ(live_instances(Kind::Routing), 1);
  EXPECT_FALSE(test::is_listed(published_name("Old Name")));
  EXPECT_TRUE(test::is_listed(published_name("New Name")));
}

// The first shutdown destroys both instances and prints once. The second finds nothing published
// and stays silent.
TEST_F(RouterTest, ShutdownWithdrawsEveryOutputOnceAndSaysSoOnce) {
  auto router = std::make_unique<NdiRouter>();
  capture([&] {
    ASSERT_TRUE(router->add_route("A").ok());
    ASSERT_TRUE(router->add_route("B").ok());
  });
  std::string out = capture([&] {
    router->shutdown();
    router->shutdown();
  });
  EXPECT_EQ(out, "Router: shutdown\n") << "a second shutdown with nothing published since is quiet";
  EXPECT_TRUE(router->routes().empty());
  EXPECT_EQ(call_count(Call::RoutingDestroy), 2u);
  EXPECT_EQ(live_instances(Kind::Routing), 0);
  EXPECT_FALSE(test::is_listed(published_name("A")));

  // Dropping the router shuts it down again once it has published an output since.
  capture([&] { ASSERT_TRUE(router->add_route("C").ok()); });
  // Destroying the router after "C" was added shuts it down again. The single destroy of C brings
  // the total to 3.
  out = capture([&] { router.reset(); });
  EXPECT_EQ(out, "Router: shutdown\n");
  // A router that never published anything still prints its shutdown line once and destroys
  // nothing, so the count stays at 3.
  EXPECT_EQ(capture([] { NdiRouter{}.shutdown(); }), "Router: shutdown\n") << "a fresh router says it once too";
  EXPECT_EQ(call_count(Call::RoutingDestroy), 3u);
  EXPECT_EQ(live_instances(Kind::Routing), 0);
}

// Two in-process senders of different widths let the test tell which source the route's receiver
// is getting, using frame width alone.
TEST_F(RouterTest, PointingTheRouteChangesWhatItsReceiverGets) {
  test::FrameSender wide("Wide Camera", 64, 36);
  test::FrameSender narrow("Narrow Camera", 32, 18);
  ASSERT_TRUE(wide.ok() && narrow.ok());
  NdiRouter router;
  capture([&] { ASSERT_TRUE(router.add_route("Program").ok()); });
  // The receiver connects to the route's own published source, not to either camera directly.
  test::TestReceiver receiver(*NDIlib_routing_get_source_name(router.routes()[0].instance.get()));
  ASSERT_TRUE(receiver.ok());

  // Nothing is forwarded before the route points anywhere.
  EXPECT_FALSE(receiver.next_width(200ms).has_value());

  // The printed target and the stored `target` use the full published name of the source.
  std::string out = capture([&] { ASSERT_TRUE(router.set_route(0, wide.source()).ok()); });
  EXPECT_EQ(out, "Router: route [0] \"Program\" -> \"" + published_name("Wide Camera") + "\"\n");
  EXPECT_EQ(router.routes()[0].target, published_name("Wide Camera"));
  // `wait_for_width` discards frames of other widths until one is 64 wide or time runs out.
  EXPECT_TRUE(receiver.wait_for_width(64, ovrex::test::kHangTimeout));

  capture([&] { ASSERT_TRUE(router.set_route(0, narrow.source()).ok()); });
  // Frames may briefly mix across the switch, so the test first waits for a 32-wide frame. The
  // loop after it then requires five further frames in a row to all be 32 wide.
  EXPECT_TRUE(receiver.wait_for_width(32, ovrex::test::kHangTimeout));
  // Once switched, only the new source's frames arrive.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(receiver.next_width(ovrex::test::kHangTimeout), 32);

  capture([&] { ASSERT_TRUE(router.clear_route(0).ok()); });
  // After the clear, `drain` succeeds once 300 ms pass with no frame, which means forwarding has
  // stopped.
  EXPECT_TRUE(receiver.drain(300ms, ovrex::test::kHangTimeout));
}

// Connections register asynchronously, so each count is polled with `eventually` rather than read
// once. `route` stays valid because no route is added or removed after it is taken.
TEST_F(RouterTest, ConnectionCountFollowsTheRoutesReceivers) {
  NdiRouter router;
  capture([&] { ASSERT_TRUE(router.add_route("Counted").ok()); });
  const NdiRoute& route = router.routes()[0];
  EXPECT_EQ(route.connection_count(), 0);

  const NDIlib_source_t published = *NDIlib_routing_get_source_name(route.instance.get());
  auto first = std::make_unique<test::TestReceiver>(published);
  EXPECT_TRUE(test::eventually([&] { return route.connection_count() == 1; }));
  auto second = std::make_unique<test::TestReceiver>(published);
  EXPECT_TRUE(test::eventually([&] { return route.connection_count() == 2; }));

  first.reset();
  EXPECT_TRUE(test::eventually([&] { return route.connection_count() == 1; }));
  second.reset();
  EXPECT_TRUE(test::eventually([&] { return route.connection_count() == 0; }));
}

}  // namespace
}  // namespace ovrex::ndi
