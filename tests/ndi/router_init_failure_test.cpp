// Its own program: the NDI runtime's start is decided once per process, and here it fails.
#include <gtest/gtest.h>

#include "ndi/router.h"
#include "ndi_test_control.h"
#include "receive_fixture.h"
#include "router_test_support.h"

namespace ovrex::ndi {
namespace {

using ndi_loopback::test::Call;
using ndi_loopback::test::call_count;

struct RouterWithoutRuntime : test::ReceiveTest {};

TEST_F(RouterWithoutRuntime, AddingARouteFailsEveryTimeWithoutRetryingTheStart) {
  ndi_loopback::test::set_initialize_fails(true);
  NdiRouter router;
  test::CapturedStdout captured;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto added = router.add_route("Program");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "Failed to initialize NDI");
  }
  // The index is checked before the runtime is asked for.
  EXPECT_EQ(router.rename_route(0, "Other").error(), "Route index out of range");
  EXPECT_EQ(captured.take(), "");
  EXPECT_EQ(call_count(Call::Initialize), 1u);
  EXPECT_EQ(call_count(Call::RoutingCreate), 0u);
  EXPECT_TRUE(router.routes().empty());
}

}  // namespace
}  // namespace ovrex::ndi
