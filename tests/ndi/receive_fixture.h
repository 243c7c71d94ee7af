// Shared pieces of the receive-side tests: a loopback rendezvous directory of the test's own, a
// scripted source, the NDI configuration files in a temporary home, and short polling waits.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/host.h"
#include "ndi/media_engine.h"
#include "ndi/ndi_config.h"
#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::ndi::test {

namespace tc = ndi_loopback::test;

// Polls `condition` every 2 ms until it holds or `timeout` passes.
using ovrex::test::eventually;

using ovrex::test::split_lines;

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NDI_LOOPBACK_DIR", (tmp / "rendezvous").c_str(), 1);
    tc::reset();
    fake.env["HOME"] = (tmp / "home").string();
    fake.env["NDI_CONFIG_DIR"] = (tmp / "ndi").string();
    seams.emplace(fake.seams());
    system_file.emplace(tmp / "etc/ndi-config.v1.json");
  }
  void TearDown() override {
    for (const auto& session : watched) {
      session->stop.store(true);
      EXPECT_TRUE(eventually([&] { return !session->capture_running.load(); })) << "capture thread ended";
    }
    watched.clear();
    tc::reset();
  }

  // Keeps an eye on a session so that the test ends only after its capture thread.
  std::shared_ptr<SharedMediaSource> watch(std::optional<std::shared_ptr<SharedMediaSource>> source) {
    if (!source) return nullptr;
    watched.push_back(*source);
    return *source;
  }

  ovrex::test::TempDir tmp;
  ovrex::test::FakeHost fake;
  std::optional<ScopedHostSeams> seams;
  std::optional<ScopedNdiSystemConfigPath> system_file;
  std::vector<std::shared_ptr<SharedMediaSource>> watched;

  const NdiSource scripted{"STUDIO (Scripted)", "127.0.0.1:9"};
  const std::string key = "url::127.0.0.1:9";
};

}  // namespace ovrex::ndi::test
