#pragma once
// The viewer on the loopback runtime: a fixture whose finder waits only briefly.

#include <memory>

#include "../ndi/receive_fixture.h"
#include "ndi/finder.h"
#include "viewer/viewer_app.h"

namespace ovrex::viewer {

class ViewerTest : public ndi::test::ReceiveTest {
 protected:
  std::unique_ptr<NdiViewerApp> make_app() {
    NdiViewerApp::Start start;
    start.finder = ndi::NdiFinder::create();
    return NdiViewerApp::create(std::move(start));
  }
  ndi::ScopedFinderWaits waits{ndi::FinderWaits{2, 1, 3, 1}, ndi::FinderWaits{2, 1, 3, 1}};
};

}  // namespace ovrex::viewer
