// The update manager's states driven by scripted check and install channels.
#include "framework/update/update_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/update/updater.h"

namespace ovrex::framework::update {
namespace {

// Replaces the manager's start_check and start_install with functions that open a fresh channel,
// keep its sender and hand back its receiver, so each test sends results by hand. Each sender sits
// in an optional so a test can reset it and close the channel as a worker ending without a result
// would.
struct Scripted {
  std::vector<std::optional<ChannelSender<CheckResult>>> checks;
  std::vector<std::optional<ChannelSender<UpdateInstallEvent>>> installs;
  UpdateManager manager;

  Scripted() {
    // The version a product manager would carry; the check channel never looks at it, since its
    // results are scripted.
    manager.config.current_version = "1.0.88";
    // The lambdas capture this, so a Scripted has to stay at the address where it was built for
    // the channels to land in its vectors.
    manager.start_check = [this](const UpdaterConfig&) {
      auto [tx, rx] = make_channel<CheckResult>();
      checks.emplace_back(std::move(tx));
      return std::move(rx);
    };
    manager.start_install = [this](const UpdateInfo&) {
      auto [tx, rx] = make_channel<UpdateInstallEvent>();
      installs.emplace_back(std::move(tx));
      return std::move(rx);
    };
  }
  // The newest channel's sender; it needs at least one started check.
  ChannelSender<CheckResult>& check() { return *checks.back(); }
  ChannelSender<UpdateInstallEvent>& install() { return *installs.back(); }
};

UpdateInfo offered() {
  UpdateInfo info;
  info.version = "1.2.0";
  return info;
}

// Manual checks open the window whatever the result; automatic checks stay silent unless a release
// is found, which opens the window too.
TEST(UpdateManagerStates, CheckResultsBecomeStates) {
  struct Case {
    const char* name;
    CheckResult result;
    bool manual;
    UpdateState expected;
    bool window_open;
  };
  std::vector<Case> cases;
  cases.push_back({"manual none", NoNewerRelease{}, true, UpdateState::UpToDate, true});
  cases.push_back({"manual error", std::string("boom"), true, UpdateState::CheckFailed, true});
  cases.push_back({"manual found", offered(), true, UpdateState::Available, true});
  cases.push_back({"auto none", NoNewerRelease{}, false, UpdateState::UpToDate, false});
  cases.push_back({"auto error", std::string("boom"), false, UpdateState::CheckFailed, false});
  cases.push_back({"auto found opens window", offered(), false, UpdateState::Available, true});
  for (auto& c : cases) {
    Scripted s;
    if (c.manual) {
      s.manager.check_now();
    } else {
      // The start-up path consumes the pending flag and marks the check as automatic by clearing
      // manual_check.
      s.manager.startup_check_pending = true;
      s.manager.maybe_startup_check();
      EXPECT_FALSE(s.manager.startup_check_pending);
      EXPECT_FALSE(s.manager.manual_check);
    }
    EXPECT_EQ(s.manager.status.state, UpdateState::Checking) << c.name;
    // A poll with nothing sent leaves the state at Checking: an empty channel is not read as an
    // ended worker.
    s.manager.poll();
    EXPECT_EQ(s.manager.status.state, UpdateState::Checking) << c.name;
    s.check().send(c.result);
    s.manager.poll();
    EXPECT_EQ(s.manager.status.state, c.expected) << c.name;
    EXPECT_EQ(s.manager.window_open, c.window_open) << c.name;
    // Once the result is read the receiver is dropped, which is what lets a later check start.
    EXPECT_FALSE(s.manager.check_receiver.has_value()) << c.name;
    if (c.expected == UpdateState::CheckFailed) {
      // The error text of the result is kept unchanged in the status.
      EXPECT_EQ(s.manager.status.error, "boom");
    }
    if (c.expected == UpdateState::Available) {
      EXPECT_EQ(s.manager.status.info->version, "1.2.0");
    }
  }
}

TEST(UpdateManagerStates, NewChecksAreRefusedWhileCheckingOrInstalling) {
  Scripted s;
  s.manager.check_now();
  // The window is closed first, so the check below shows that a refused check_now neither starts a
  // channel nor reopens the window.
  s.manager.window_open = false;
  s.manager.check_now();
  EXPECT_EQ(s.checks.size(), 1u);
  EXPECT_FALSE(s.manager.window_open);
  s.check().send(offered());
  s.manager.poll();
  s.manager.install_now();
  EXPECT_EQ(s.manager.status.state, UpdateState::Installing);
  // Installing starts at phase 0 with no elapsed time yet.
  EXPECT_EQ(s.manager.status.progress.phase, 0);
  EXPECT_FALSE(s.manager.status.progress.elapsed.has_value());
  s.manager.window_open = false;
  s.manager.check_now();
  EXPECT_EQ(s.checks.size(), 1u);
  EXPECT_FALSE(s.manager.window_open);
  // A start-up check due during the installation waits for its end.
  s.manager.startup_check_pending = true;
  s.manager.maybe_startup_check();
  EXPECT_EQ(s.checks.size(), 1u);
  // The flag stays set, so the waiting check can run on a later call.
  EXPECT_TRUE(s.manager.startup_check_pending);
  s.install().send(InstallFinished{Status::success()});
  s.manager.poll();
  EXPECT_EQ(s.manager.status.state, UpdateState::Installed);
  // After Installed, the same call now starts the deferred check and opens a second check channel.
  s.manager.maybe_startup_check();
  EXPECT_EQ(s.checks.size(), 2u);
  EXPECT_EQ(s.manager.status.state, UpdateState::Checking);
}

// install_now is a no-op in every state but Available: the state is kept and no install channel is
// opened.
TEST(UpdateManagerStates, InstallOnlyFromAvailable) {
  for (UpdateState st : {UpdateState::Idle, UpdateState::UpToDate, UpdateState::CheckFailed, UpdateState::Installed,
                         UpdateState::InstallFailed}) {
    Scripted s;
    s.manager.status = UpdateStatus::of(st);
    s.manager.install_now();
    EXPECT_EQ(s.manager.status.state, st);
    EXPECT_TRUE(s.installs.empty());
  }
}

// Two progress events before one poll: only the newest, 50 of 100, is shown. Then a progress and a
// finished event arrive together and finished decides the state.
TEST(UpdateManagerStates, KeepsOnlyTheNewestProgressAndAppliesFinishedLast) {
  Scripted s;
  s.manager.status = UpdateStatus::available(offered());
  s.manager.install_now();
  s.install().send(InstallProgress{1, 10, 100, std::chrono::seconds(1)});
  s.install().send(InstallProgress{1, 50, 100, std::chrono::seconds(2)});
  s.manager.poll();
  EXPECT_EQ(s.manager.status.state, UpdateState::Installing);
  EXPECT_EQ(s.manager.status.progress.downloaded, 50u);
  s.install().send(InstallProgress{2, 100, 100, std::chrono::seconds(3)});
  s.install().send(InstallFinished{make_error("The signature verification failed")});
  s.manager.poll();
  EXPECT_EQ(s.manager.status.state, UpdateState::InstallFailed);
  EXPECT_EQ(s.manager.status.error, "The signature verification failed");
  // The receiver is dropped after the finished event, which is what lets the next check_now start.
  EXPECT_FALSE(s.manager.install_receiver.has_value());
  // A new check runs after the end of an installation.
  s.manager.check_now();
  EXPECT_EQ(s.manager.status.state, UpdateState::Checking);
}

TEST(UpdateManagerStates, WorkerEndingWithoutResultIsReportedAndUnlocksChecks) {
  {
    Scripted s;
    s.manager.check_now();
    // Resetting the sender closes the channel; poll reads a closed channel with no result as the
    // worker's end.
    s.checks.back().reset();  // the worker ends without sending
    s.manager.poll();
    EXPECT_EQ(s.manager.status.state, UpdateState::CheckFailed);
    EXPECT_EQ(s.manager.status.error, "update worker ended unexpectedly");
    s.manager.check_now();
    EXPECT_EQ(s.checks.size(), 2u);
  }
  {
    Scripted s;
    s.manager.status = UpdateStatus::available(offered());
    s.manager.install_now();
    // A progress event arrives before the sender goes away, and the closed channel still ends the
    // installation as failed.
    s.install().send(InstallProgress{1, 10, std::nullopt, std::nullopt});
    s.installs.back().reset();
    s.manager.poll();
    EXPECT_EQ(s.manager.status.state, UpdateState::InstallFailed);
    EXPECT_EQ(s.manager.status.error, "update worker ended unexpectedly");
  }
}

TEST(UpdateManagerStates, FreshManagerIsIdleAndFirstFrameStartsTheAutomaticCheck) {
  Scripted s;
  EXPECT_EQ(s.manager.status.state, UpdateState::Idle);
  // A fresh manager treats checks as manual; only the start-up path clears the flag, which is why
  // the window stays closed below.
  EXPECT_TRUE(s.manager.manual_check);
  s.manager.startup_check_pending = true;
  // poll before any check has started changes nothing.
  s.manager.poll();
  s.manager.maybe_startup_check();
  EXPECT_EQ(s.manager.status.state, UpdateState::Checking);
  EXPECT_FALSE(s.manager.window_open);
  // The flag was consumed by the first call, so a second call starts no further check.
  s.manager.maybe_startup_check();
  EXPECT_EQ(s.checks.size(), 1u);
}

// Hours carry no leading zero, fractional seconds keep at least one digit and drop trailing zeros
// (".250" becomes ".25", a missing fraction ".0"), and the offset gains a seconds field; text that
// is not a timestamp gives nullopt.
TEST(UpdatePublicationDate, FormatsAsDateTimeWithOffset) {
  EXPECT_EQ(format_publication_date("2025-03-01T09:30:00Z"), "2025-03-01 9:30:00.0 +00:00:00");
  EXPECT_EQ(format_publication_date("2025-12-31T23:05:09.250+02:30"), "2025-12-31 23:05:09.25 +02:30:00");
  EXPECT_EQ(format_publication_date("2025-01-02T00:00:00.000000001-05:00"), "2025-01-02 0:00:00.000000001 -05:00:00");
  EXPECT_EQ(format_publication_date("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace ovrex::framework::update
