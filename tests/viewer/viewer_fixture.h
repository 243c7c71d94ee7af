#pragma once
// The viewer on the loopback runtime: a fixture whose finder waits only briefly.

#include <memory>

#include "../ndi/receive_fixture.h"
#include "ndi/finder.h"
#include "support/wait.h"
#include "viewer/viewer_app.h"

namespace ovrex::viewer {

class ViewerTest : public ndi::test::ReceiveTest {
 protected:
  // A viewer whose first discovery has been taken by a frame; its receivers sample their counters
  // by `receiver_clock` when one is given.
  std::unique_ptr<NdiViewerApp> make_app(const ovrex::Clock* receiver_clock = nullptr) {
    NdiViewerApp::Start start;
    start.finder = ndi::NdiFinder::create();
    if (receiver_clock) start.receiver_clock = receiver_clock;
    auto app = NdiViewerApp::create(std::move(start));
    discovered(*app);
    return app;
  }
  // Waits until the discovery pass running now has been taken, as the next frames do.
  static void discovered(NdiViewerApp& app) {
    EXPECT_TRUE(app.discovery_pending());
    EXPECT_TRUE(test::eventually([&] { return app.adopt_discovery(); }));
  }
  ndi::ScopedFinderWaits waits{ndi::FinderWaits{2, 1, 3, 1}, ndi::FinderWaits{2, 1, 3, 1}};
};

}  // namespace ovrex::viewer
