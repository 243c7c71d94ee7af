// Routing sources: published like senders, they forward their receivers to the routed source.

#include "loopback_fixture.h"

namespace ndi_runtime_test {
namespace {

using namespace std::chrono_literals;

class Routing : public LoopbackTest {
 protected:
  // The second field of the settings is left null. A failed create leaves the RoutingPtr empty,
  // which the tests check with ASSERT_TRUE.
  static RoutingPtr make_routing(const char* name) {
    NDIlib_routing_create_t settings{name, nullptr};
    return RoutingPtr(NDIlib_routing_create(&settings));
  }

  static void send_marked(NDIlib_send_instance_t sender, uint8_t mark) {
    // A 16 by 4 BGRA frame whose every byte is the mark, so the first received byte tells which
    // source it came from.
    std::vector<uint8_t> pixels(16 * 4 * 4, mark);
    NDIlib_video_frame_v2_t frame{16, 4, NDIlib_FourCC_video_type_BGRA, 30, 1, 0.0f,
                                  NDIlib_frame_format_type_progressive, 0, pixels.data(), 0, nullptr, 0};
    NDIlib_send_send_video_v2(sender, &frame);
  }

  // Sends marked frames until the receiver shows one with this mark; frames still queued from a
  // source routed before are passed over. False when none came within the hang time-out.
  static bool shows_mark(NDIlib_send_instance_t sender, uint8_t mark, NDIlib_recv_instance_t receiver) {
    // Each round sends one more frame and waits up to 20 ms for one. Stale frames from an earlier
    // route are drained this way while new ones keep coming.
    const auto deadline = std::chrono::steady_clock::now() + kHangTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      send_marked(sender, mark);
      NDIlib_video_frame_v2_t got{};
      if (capture(receiver, NDIlib_frame_type_video, &got, nullptr, nullptr, 20ms) == NDIlib_frame_type_video) {
        const uint8_t seen = got.data[0];
        NDIlib_recv_free_video_v2(receiver, &got);
        if (seen == mark) return true;
      }
    }
    return false;
  }
};

// The route is listed under the host label and its name in parentheses, like a sender. Once it is
// destroyed, the next finder wait reports it gone and the list is empty.
TEST_F(Routing, RoutingSourceIsListedLikeASender) {
  auto route = make_routing("Route 1");
  ASSERT_TRUE(route);
  const NDIlib_source_t* own = NDIlib_routing_get_source_name(route.get());
  EXPECT_EQ(std::string(own->name), ndi_loopback::test::host_label() + " (Route 1)");
  auto finder = make_finder();
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  EXPECT_EQ(sources(finder.get()), (std::vector<SourceInfo>{{own->name, own->url}}));
  route.reset();
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  EXPECT_TRUE(sources(finder.get()).empty());
}

TEST_F(Routing, ReceiversOfARouteGetTheRoutedSourceAndFollowChanges) {
  auto a = make_sender("Cam A");
  auto b = make_sender("Cam B");
  auto route = make_routing("Program");
  auto receiver = make_receiver(*NDIlib_routing_get_source_name(route.get()));
  ASSERT_TRUE(receiver);
  // The receiver counts as a connection of the route itself, waited for up to the hang time.
  EXPECT_EQ(NDIlib_routing_get_no_connections(route.get(), kHangMs), 1);

  // Nothing routed yet: no frames.
  send_marked(a.get(), 0xA1);
  // Only 50 ms of waiting: with nothing routed, A's frame must not reach the receiver.
  EXPECT_EQ(capture(receiver.get(), NDIlib_frame_type_video, nullptr, nullptr, nullptr, 50ms), NDIlib_frame_type_none);

  ASSERT_TRUE(NDIlib_routing_change(route.get(), NDIlib_send_get_source_name(a.get())));
  EXPECT_TRUE(shows_mark(a.get(), 0xA1, receiver.get()));
  // The route hands its receiver on to A, so A now counts one connection of its own.
  EXPECT_EQ(NDIlib_send_get_no_connections(a.get(), 0), 1);

  ASSERT_TRUE(NDIlib_routing_change(route.get(), NDIlib_send_get_source_name(b.get())));
  // Changing the route moves the connection from A to B, while the route keeps its one receiver.
  ASSERT_TRUE(eventually([&] { return NDIlib_send_get_no_connections(b.get(), 0) == 1; }));
  EXPECT_TRUE(eventually([&] { return NDIlib_send_get_no_connections(a.get(), 0) == 0; }));
  EXPECT_TRUE(shows_mark(b.get(), 0xB2, receiver.get()));
  EXPECT_EQ(NDIlib_routing_get_no_connections(route.get(), 0), 1);

  // Metadata of the receiver goes to the routed source.
  NDIlib_tally_t program{true, false};
  // Tally set on the receiver reaches B through the route, shown by B's tally reporting on
  // program.
  NDIlib_recv_set_tally(receiver.get(), &program);
  NDIlib_tally_t tally{};
  ASSERT_TRUE(NDIlib_send_get_tally(b.get(), &tally, kHangMs));
  EXPECT_TRUE(tally.on_program);

  // Clearing drops B's connection, but the receiver stays connected to the route itself.
  ASSERT_TRUE(NDIlib_routing_clear(route.get()));
  EXPECT_TRUE(eventually([&] { return NDIlib_send_get_no_connections(b.get(), 0) == 0; }));
  EXPECT_EQ(NDIlib_routing_get_no_connections(route.get(), 0), 1);
}

TEST_F(Routing, ConnectionCountFollowsTheReceiversOfTheRoute) {
  auto route = make_routing("Counted");
  // With no receivers the count is zero after a 20 ms wait. Two receivers give two, and dropping
  // one gives one.
  EXPECT_EQ(NDIlib_routing_get_no_connections(route.get(), 20), 0);
  auto first = make_receiver(*NDIlib_routing_get_source_name(route.get()));
  auto second = make_receiver(*NDIlib_routing_get_source_name(route.get()));
  EXPECT_TRUE(eventually([&] { return NDIlib_routing_get_no_connections(route.get(), 0) == 2; }));
  first.reset();
  EXPECT_TRUE(eventually([&] { return NDIlib_routing_get_no_connections(route.get(), 0) == 1; }));
}

TEST_F(Routing, ARouteToASourceThatAppearsLaterConnectsWhenItDoes) {
  auto route = make_routing("Waiting");
  auto receiver = make_receiver(*NDIlib_routing_get_source_name(route.get()));
  std::string name = ndi_loopback::test::host_label() + " (Later)";
  // The route names the later source by name only, with no url, before any sender of that name
  // exists. Frames arrive once the sender is made.
  NDIlib_source_t later{name.c_str(), nullptr};
  ASSERT_TRUE(NDIlib_routing_change(route.get(), &later));
  auto sender = make_sender("Later");
  EXPECT_TRUE(shows_mark(sender.get(), 0x33, receiver.get()));
}

}  // namespace
}  // namespace ndi_runtime_test
