// The runtime's start-up failing: its own program, since the start is made once per process.

#include <gtest/gtest.h>

#include "ndi/finder.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_init.h"
#include "receive_fixture.h"

namespace ovrex::ndi::test {
namespace {

// Derives from ReceiveTest, whose SetUp resets the loopback runtime's call counts and whose
// fixture supplies the scripted source and its key.
class InitFailure : public ReceiveTest {};

TEST_F(InitFailure, IsReportedAtEveryUseAndNeverRetried) {
  // Makes the runtime's start-up fail before the first use; every later use below must see that
  // stored failure, even after the switch is turned back off.
  tc::set_initialize_fails(true);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(NdiFinder::create());
  EXPECT_FALSE(NdiFinder::create());
  tc::set_initialize_fails(false);
  // With failure switched off, attach and ensure_ndi_initialized still fail, so the first result
  // is kept for the process and never retried.
  MediaEngine engine;
  EXPECT_FALSE(engine.attach(key, scripted, 0));
  EXPECT_FALSE(ensure_ndi_initialized());
  auto lines = split_lines(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(lines.empty());
  // Only the first captured line names the runtime; rfind at position 0 checks that it is a
  // prefix.
  EXPECT_EQ(lines.front().rfind("[NDI] Runtime in use: built-in loopback runtime", 0), 0u) << lines.front();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"Failed to initialize NDI", "Failed to initialize NDI",
                                      "Failed to initialize NDI"}));
  // One Initialize call serves four uses, and no finder or receiver is ever created.
  EXPECT_EQ(tc::call_count(tc::Call::Initialize), 1u);
  EXPECT_EQ(tc::call_count(tc::Call::FindCreate), 0u);
  EXPECT_EQ(tc::call_count(tc::Call::RecvCreate), 0u);
}

}  // namespace
}  // namespace ovrex::ndi::test
