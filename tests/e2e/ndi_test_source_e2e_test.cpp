// The test source program against the runtime in this test process: two processes exchanging
// video, audio and metadata through the NDI calls, discovery of killed and restarted sources,
// routing across processes, and the program's --list and --receive modes.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "ndi_runtime.h"
#include "ndi_test_control.h"
#include "received_summary.h"
#include "support/process.h"
#include "support/rgba_picture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ovrex::test::ChildProcess;
using ovrex::test::ProcessOptions;
using ovrex::test::ProcessResult;

using ovrex::test::eventually;
using ovrex::test::kHangTimeout;

// Substring test; an empty part always counts as contained.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lets a ReceiverPtr release its receiver through NDIlib_recv_destroy, so a receiver is destroyed
// when the test body leaves, even when an ASSERT returns early.
struct ReceiverDeleter {
  void operator()(NDIlib_recv_instance_type* p) const { NDIlib_recv_destroy(p); }
};
using ReceiverPtr = std::unique_ptr<NDIlib_recv_instance_type, ReceiverDeleter>;

// Each test gets its own temporary directory, and its "rendezvous" subdirectory is handed to this
// process and to every child through NDI_LOOPBACK_DIR. The in-process finder, senders and
// receivers and the child programs thus share one directory that no other test uses.
class NdiTestSource : public ::testing::Test {
 protected:
  // The variable is set in this process's environment as well as passed to children through
  // options(), and it is set before reset() and before the finder is created, so the in-process
  // side looks at the same rendezvous directory as the children.
  void SetUp() override {
    ::setenv("NDI_LOOPBACK_DIR", rendezvous().c_str(), 1);
    ndi_loopback::test::reset();
    // show_local_sources is true and there are no groups or extra IPs, so sources published on
    // this machine, which is where the children run, are found.
    NDIlib_find_create_t settings{true, nullptr, nullptr};
    finder = NDIlib_find_create_v2(&settings);
  }
  void TearDown() override { NDIlib_find_destroy(finder); }

  fs::path rendezvous() const { return tmp / "rendezvous"; }
  // Sources are listed as "<host label> (<name>)": a child started with "Bars" is found and
  // received under that full form, never under the bare name.
  std::string full_name(const std::string& name) const { return ndi_loopback::test::host_label() + " (" + name + ")"; }

  // Children get the base environment plus the same NDI_LOOPBACK_DIR as this process, so they
  // publish into and discover from this test's rendezvous directory.
  ProcessOptions options(std::vector<std::string> args) const {
    ProcessOptions o;
    o.args = std::move(args);
    o.env = ovrex::test::base_env({{"NDI_LOOPBACK_DIR", rendezvous().string()}});
    return o;
  }

  // Starts the test source in the background and returns its handle, for tests that talk to it
  // while it runs; run() below instead waits for the program to exit and returns its result.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) {
    return std::make_unique<ChildProcess>(NDI_TEST_SOURCE_EXE, options(std::move(args)));
  }

  ProcessResult run(std::vector<std::string> args) { return ovrex::test::run_process(NDI_TEST_SOURCE_EXE, options(std::move(args))); }

  // The source's URL once the finder lists it; empty when it never does.
  std::string wait_listed(const std::string& name, bool listed = true) {
    std::string url;
    // The result of eventually is ignored: on a timeout the URL left by the last poll is returned,
    // empty when waiting for a listing and possibly non-empty when waiting for a removal.
    eventually([&] {
      NDIlib_find_wait_for_sources(finder, 50);
      uint32_t count = 0;
      const NDIlib_source_t* list = NDIlib_find_get_current_sources(finder, &count);
      // Cleared on every poll so that a source listed on an earlier poll but gone now leaves no
      // stale URL.
      url.clear();
      for (uint32_t i = 0; i < count; ++i) {
        // Exact name match; should two entries share a name, the last one's URL wins.
        if (name == list[i].name) url = list[i].url;
      }
      // With listed true the poll ends once the URL is found; with listed false it ends once the
      // name has left the list, so a successful wait for removal returns an empty string.
      return url.empty() != listed;
    });
    return url;
  }

  ReceiverPtr receive(const std::string& name, NDIlib_recv_color_format_e format = NDIlib_recv_color_format_RGBX_RGBA) {
    // The source is named with a null URL, so the receiver connects by name; a later source
    // published under the same name can therefore be received again. Bandwidth is highest, fields
    // are not allowed, and the receiver calls itself "e2e".
    NDIlib_recv_create_v3_t settings{{name.c_str(), nullptr}, format, NDIlib_recv_bandwidth_highest, false, "e2e"};
    return ReceiverPtr(NDIlib_recv_create_v3(&settings));
  }

  // Captures until a frame of the wanted kind arrives; the caller frees it.
  static NDIlib_frame_type_e capture(NDIlib_recv_instance_t r, NDIlib_frame_type_e wanted, NDIlib_video_frame_v2_t* v,
                                     NDIlib_audio_frame_v2_t* a, NDIlib_metadata_frame_t* m) {
    // The whole search is bounded by kHangTimeout, while each capture waits at most 50 ms. A
    // result of NDIlib_frame_type_none means nothing of the wanted kind arrived in time, and
    // callers assert against that.
    auto deadline = std::chrono::steady_clock::now() + kHangTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // Fresh frame structs on each pass, so freeing an unwanted frame never touches one that was
      // handed to the caller.
      NDIlib_video_frame_v2_t video{};
      NDIlib_audio_frame_v2_t audio{};
      NDIlib_metadata_frame_t meta{};
      auto type = NDIlib_recv_capture_v2(r, &video, &audio, &meta, 50);
      // Only the wanted kind is copied out. The caller owns that frame and must free it on the
      // same receiver with the matching free call.
      if (type == wanted) {
        if (v) *v = video;
        if (a) *a = audio;
        if (m) *m = meta;
        return type;
      }
      // Frames of other kinds, such as audio while video is wanted, are freed at once so that they
      // are not leaked.
      if (type == NDIlib_frame_type_video) NDIlib_recv_free_video_v2(r, &video);
      if (type == NDIlib_frame_type_audio) NDIlib_recv_free_audio_v2(r, &audio);
      if (type == NDIlib_frame_type_metadata) NDIlib_recv_free_metadata(r, &meta);
    }
    return NDIlib_frame_type_none;
  }

  static bool metadata_seen(NDIlib_recv_instance_t r, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kHangTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      NDIlib_metadata_frame_t m{};
      // A capture that times out returns none. The loop then tries again only while the outer
      // deadline allows, so the total wait can exceed kHangTimeout by at most one capture's
      // timeout.
      if (capture(r, NDIlib_frame_type_metadata, nullptr, nullptr, &m) != NDIlib_frame_type_metadata) continue;
      // Metadata with null data never matches; the null check also keeps std::string from being
      // compared against a null pointer.
      bool match = m.data && text == m.data;
      NDIlib_recv_free_metadata(r, &m);
      if (match) return true;
    }
    return false;
  }

  ovrex::test::TempDir tmp;
  NDIlib_find_instance_t finder = nullptr;
};

// Four audio channels with a tone on channels 2 and 3 (1-based), BGRA video at 320x180 and 60 fps;
// the test checks the video and the audio this child sends.
TEST_F(NdiTestSource, PublishedSourceSendsBarsCounterAndToneToAnotherProcess) {
  auto child = start({"Bars", "--width", "320", "--height", "180", "--fps", "60", "--fourcc", "BGRA", "--channels", "4",
                      "--tone-channels", "2,3"});
  ASSERT_FALSE(wait_listed(full_name("Bars")).empty()) << child->out_so_far();
  auto receiver = receive(full_name("Bars"));

  NDIlib_video_frame_v2_t first{}, second{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &first, nullptr, nullptr), NDIlib_frame_type_video);
  EXPECT_EQ(first.xres, 320);
  EXPECT_EQ(first.yres, 180);
  // The source was asked for BGRA, but the receiver was created with RGBX_RGBA, so frames arrive
  // as RGBA and the bar table below lists R, G, B in that order.
  EXPECT_EQ(first.fourcc, NDIlib_FourCC_video_type_RGBA);
  EXPECT_EQ(first.frame_rate_N, 60);
  EXPECT_EQ(first.frame_rate_D, 1);
  // 75% bars across the top: white, then yellow, ..., blue (sampled below the counter).
  const uint8_t bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                              {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  for (int bar = 0; bar < 7; ++bar) {
    // Pixel (x, y) with y = 80 and x = bar * 320 / 7 + 20, 4 bytes each; for bar 3 that is x = 960
    // / 7 + 20 = 137 + 20 = 157. Only the first three bytes (R, G, B) are compared.
    const uint8_t* px = first.data + static_cast<size_t>(80) * first.line_stride_in_bytes + (bar * 320 / 7 + 20) * 4;
    EXPECT_EQ(std::vector<uint8_t>(px, px + 3), std::vector<uint8_t>(bars[bar], bars[bar] + 3)) << "bar " << bar;
  }
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &second, nullptr, nullptr), NDIlib_frame_type_video);
  // The size covers the whole buffer including the stride padding; both frames come from the same
  // source at 320x180 RGBA.
  size_t size = static_cast<size_t>(first.line_stride_in_bytes) * first.yres;
  EXPECT_NE(std::memcmp(first.data, second.data, size), 0) << "the box moves and the counter counts";
  NDIlib_recv_free_video_v2(receiver.get(), &first);
  NDIlib_recv_free_video_v2(receiver.get(), &second);

  NDIlib_audio_frame_v2_t audio{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_audio, nullptr, &audio, nullptr), NDIlib_frame_type_audio);
  EXPECT_EQ(audio.sample_rate, 48000);
  ASSERT_EQ(audio.no_channels, 4);
  // At 48 kHz, 400 samples is about 8.3 ms, enough for some 16 zero crossings of a 1 kHz tone, so
  // the crossing count means something.
  ASSERT_GE(audio.no_samples, 400);
  for (int c = 0; c < 4; ++c) {
    // Audio is planar float: channel c starts c * channel_stride_in_bytes bytes into the buffer.
    const float* channel = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(audio.data) +
                                                          static_cast<size_t>(c) * audio.channel_stride_in_bytes);
    float peak = 0;
    int crossings = 0;
    for (int s = 0; s < audio.no_samples; ++s) {
      peak = std::max(peak, std::fabs(channel[s]));
      if (s > 0 && (channel[s - 1] < 0) != (channel[s] < 0)) ++crossings;
    }
    // Channels 2 and 3 on the command line are indexes 1 and 2 here. They must peak near 0.25, and
    // every other channel must stay silent.
    bool tone = c == 1 || c == 2;
    EXPECT_NEAR(peak, tone ? 0.25f : 0.0f, 0.01f) << "channel " << c + 1;
    if (tone) {
      // 1 kHz: two crossings per millisecond.
      double expected = 2.0 * audio.no_samples * 1000.0 / audio.sample_rate;
      EXPECT_NEAR(crossings, expected, 2.0) << "channel " << c + 1;
    }
  }
  NDIlib_recv_free_audio_v2(receiver.get(), &audio);
}

TEST_F(NdiTestSource, StaticSourceSendsTheSamePictureEveryFrame) {
  auto child = start({"Still", "--width", "320", "--height", "180", "--fps", "60", "--static"});
  ASSERT_FALSE(wait_listed(full_name("Still")).empty()) << child->out_so_far();
  auto receiver = receive(full_name("Still"));

  NDIlib_video_frame_v2_t first{}, later{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &first, nullptr, nullptr), NDIlib_frame_type_video);
  // Three frames are captured and freed in between, so the frame compared is at least the fourth
  // after the first, where a moving box or a running counter would show.
  for (int skipped = 0; skipped < 3; ++skipped) {
    ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &later, nullptr, nullptr), NDIlib_frame_type_video);
    NDIlib_recv_free_video_v2(receiver.get(), &later);
  }
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &later, nullptr, nullptr), NDIlib_frame_type_video);
  EXPECT_EQ(later.xres, 320);
  EXPECT_EQ(later.yres, 180);
  // The strides must match before the memcmp, so that the size computed from the first frame also
  // fits the later one.
  ASSERT_EQ(first.line_stride_in_bytes, later.line_stride_in_bytes);
  const size_t size = static_cast<size_t>(first.line_stride_in_bytes) * first.yres;
  EXPECT_EQ(std::memcmp(first.data, later.data, size), 0) << "neither the box nor the counter moves";
  NDIlib_recv_free_video_v2(receiver.get(), &first);
  NDIlib_recv_free_video_v2(receiver.get(), &later);
}

TEST_F(NdiTestSource, PtzAndTallyMetadataTravelBothWaysAndArePrinted) {
  auto child = start({"Cam", "--width", "64", "--height", "36", "--fps", "30"});
  ASSERT_FALSE(wait_listed(full_name("Cam")).empty());
  auto receiver = receive(full_name("Cam"));
  // The source offers PTZ and announces its tally (none yet) to every new receiver.
  ASSERT_TRUE(metadata_seen(receiver.get(), "<ndi_tally_echo on_program=\"false\" on_preview=\"false\"/>"));
  // PTZ support is polled rather than checked once, because a receiver may report it only after
  // its connection has seen the source's metadata.
  ASSERT_TRUE(eventually([&] { return NDIlib_recv_ptz_is_supported(receiver.get()); }));

  EXPECT_TRUE(NDIlib_recv_ptz_zoom(receiver.get(), 0.5f));
  EXPECT_TRUE(NDIlib_recv_ptz_recall_preset(receiver.get(), 3, 0.25f));
  std::string name = full_name("Cam");
  // The child echoes each command it receives to its output, prefixed by its full name; the line
  // must match exactly, newline included.
  EXPECT_TRUE(eventually([&] {
    std::string out = child->out_so_far();
    return contains(out, name + ": <ptz_zoom zoom=\"0.5\"/>\n") &&
           contains(out, name + ": <ptz_recall_preset index=\"3\" speed=\"0.25\"/>\n");
  })) << child->out_so_far();

  // NDIlib_tally_t is {on_program, on_preview}, so this puts the source on program only.
  NDIlib_tally_t program{true, false};
  ASSERT_TRUE(NDIlib_recv_set_tally(receiver.get(), &program));
  // The source answers the new tally with an echo to the receiver and also prints the tally line
  // on its own output; both are checked.
  EXPECT_TRUE(metadata_seen(receiver.get(), "<ndi_tally_echo on_program=\"true\" on_preview=\"false\"/>"));
  EXPECT_TRUE(eventually([&] { return contains(child->out_so_far(), name + ": tally on_program=true on_preview=false\n"); }))
      << child->out_so_far();
}

TEST_F(NdiTestSource, SourceCanAnnounceATallyOfItsOwnAndRefusePtz) {
  // --tally program makes the very first echo report on_program true without any receiver setting
  // a tally, and --no-ptz makes the PTZ query and any PTZ command fail.
  auto child = start({"Onair", "--width", "64", "--height", "36", "--tally", "program", "--no-ptz"});
  ASSERT_FALSE(wait_listed(full_name("Onair")).empty());
  auto receiver = receive(full_name("Onair"));
  EXPECT_TRUE(metadata_seen(receiver.get(), "<ndi_tally_echo on_program=\"true\" on_preview=\"false\"/>"));
  EXPECT_FALSE(NDIlib_recv_ptz_is_supported(receiver.get()));
  EXPECT_FALSE(NDIlib_recv_ptz_zoom(receiver.get(), 0.5f));
}

TEST_F(NdiTestSource, KilledSourceLeavesDiscoveryAndARestartedOneIsReceivedAgain) {
  std::vector<std::string> args = {"Phoenix", "--width", "64", "--height", "36", "--fps", "30"};
  auto child = start(args);
  ASSERT_FALSE(wait_listed(full_name("Phoenix")).empty());
  auto receiver = receive(full_name("Phoenix"));
  NDIlib_video_frame_v2_t frame{};
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &frame, nullptr, nullptr), NDIlib_frame_type_video);
  NDIlib_recv_free_video_v2(receiver.get(), &frame);

  // SIGKILL leaves the child no chance to withdraw its source, so this checks that discovery drops
  // a dead source on its own.
  child->signal(SIGKILL);
  child->wait(ovrex::test::kProcessTimeout);
  EXPECT_TRUE(wait_listed(full_name("Phoenix"), false).empty()) << "a killed source is no longer listed";
  // The same receiver object is kept: it must first report no connection, and after the restart it
  // must reconnect by name without a new receive() call.
  ASSERT_TRUE(eventually([&] { return NDIlib_recv_get_no_connections(receiver.get()) == 0; }));

  // The same arguments republish the same name, which the old receiver is still asking for.
  auto again = start(args);
  ASSERT_FALSE(wait_listed(full_name("Phoenix")).empty());
  ASSERT_EQ(capture(receiver.get(), NDIlib_frame_type_video, &frame, nullptr, nullptr), NDIlib_frame_type_video);
  EXPECT_EQ(frame.xres, 64);
  NDIlib_recv_free_video_v2(receiver.get(), &frame);
}

TEST_F(NdiTestSource, SeveralNamesAreSeveralSourcesAndTheyLeaveOnInterrupt) {
  // Two names before the options publish two sources from one process.
  auto child = start({"One", "Two", "--width", "32", "--height", "18"});
  ASSERT_FALSE(wait_listed(full_name("One")).empty());
  ASSERT_FALSE(wait_listed(full_name("Two")).empty());
  child->signal(SIGINT);
  auto result = child->wait(ovrex::test::kProcessTimeout);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(contains(result.out, "publishing " + full_name("One") + "\t127.0.0.1:")) << result.out;
  // An empty rendezvous directory after the exit shows that both sources were withdrawn.
  EXPECT_TRUE(fs::is_empty(rendezvous())) << "a clean exit withdraws its sources";
}

TEST_F(NdiTestSource, ListPrintsNameTabAddressOfEachSource) {
  // The fields are name, groups, clock_video and clock_audio; this sender publishes a source
  // without ever sending a frame.
  NDIlib_send_create_t settings{"Listed", nullptr, false, false};
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  const NDIlib_source_t* own = NDIlib_send_get_source_name(sender);
  auto result = run({"--list"});
  EXPECT_EQ(result.exit_status, 0);
  // The output must be exactly one line, name, tab, URL and newline, so the in-process sender must
  // be the only source the child sees.
  EXPECT_EQ(result.out, std::string(own->name) + "\t" + own->url + "\n");
  NDIlib_send_destroy(sender);

  // The sender has been destroyed by now, so the listing must be empty.
  result = run({"--list", "--wait", "20"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
}

TEST_F(NdiTestSource, ReceiveSummarisesTheFramesAndWritesTheLastAsPng) {
  auto child = start({"Shot", "--width", "320", "--height", "180", "--fps", "60", "--fourcc", "UYVY"});
  ASSERT_FALSE(wait_listed(full_name("Shot")).empty());
  fs::path png = tmp / "last.png";
  // The bare name "Shot" is given and the summary reports the full "<host> (Shot)", so --receive
  // must resolve a bare name to the listed source.
  auto result = run({"--receive", "Shot", "--frames", "10", "--png", png.string(), "--timeout",
                      ovrex::test::hang_timeout_ms()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // "320x180 UYVY 60.00 fps 0 dropped 60/1 rate 0.1500 s apart (10 frames from HOST (Shot))"
  EXPECT_TRUE(contains(result.out, " s apart (10 frames from " + full_name("Shot") + ")\n")) << result.out;
  const std::optional<ovrex::test::ReceivedSummary> summary = ovrex::test::ReceivedSummary::read(result.out);
  ASSERT_TRUE(summary) << result.out;
  EXPECT_EQ(summary->width, 320);
  EXPECT_EQ(summary->height, 180);
  EXPECT_EQ(summary->fourcc, "UYVY");
  EXPECT_GT(summary->arrival_fps, 0.0);
  EXPECT_EQ(summary->rate, "60/1");
  // By the sender's timestamps, never faster than 60 a second: the source sends no frame before
  // its time, its times lie a period or more apart, and a time is at most one period behind the
  // moment it is chosen, after the frame before was sent (frames dropped on the way only lower
  // the count). So the frames after the first lie within (apart + one period), plus one.
  EXPECT_GT(summary->sent_apart_s, 0.0);
  // Worked through with the example line: 0.15 s apart gives 0.15 * 60 + 2 = 11, and 10 - 1 = 9
  // frames pass. Ten frames 0.1 s apart would give 9 <= 8, and fail.
  EXPECT_LE(summary->frames - 1, summary->sent_apart_s * 60.0 + 2) << result.out;
  const ovrex::test::RgbaPicture picture(png);
  ASSERT_TRUE(picture.ok());
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 180);
  // The first bar is 75% white, after the UYVY round trip.
  const unsigned char* px = picture.at(20, 80);
  EXPECT_NEAR(px[0], 191, 2);
  EXPECT_NEAR(px[1], 191, 2);
  EXPECT_NEAR(px[2], 191, 2);

  // This time the full name is passed, along with --low-bandwidth and the bgra colour format.
  auto proxy = run({"--receive", full_name("Shot"), "--frames", "2", "--low-bandwidth", "--color-format", "bgra",
                     "--timeout", ovrex::test::hang_timeout_ms()});
  EXPECT_EQ(proxy.exit_status, 0) << proxy.err;
  // Because the source is narrower than 640, the low-bandwidth request still yields full 320x180
  // frames, which arrive as BGRX.
  EXPECT_TRUE(contains(proxy.out, "320x180 BGRX ")) << proxy.out << " (narrower than 640: no proxy)";
}

TEST_F(NdiTestSource, ReceiveSaysMixedWhenTheFramesCarryDifferentRates) {
  NDIlib_send_create_t settings{"Changing", nullptr, false, false};
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  // The receiving child is started before any frame is sent, so it is already waiting when frames
  // begin.
  ChildProcess receiver(NDI_TEST_SOURCE_EXE,
                        options({"--receive", "Changing", "--frames", "4", "--timeout", ovrex::test::hang_timeout_ms()}));
  // UYVY carries 2 bytes a pixel, hence the 64 * 36 * 2 buffer and the 64 * 2 stride.
  std::vector<uint8_t> picture(64 * 36 * 2, 0x80);
  NDIlib_video_frame_v2_t frame{};
  frame.xres = 64;
  frame.yres = 36;
  frame.fourcc = NDIlib_FourCC_video_type_UYVY;
  frame.frame_format_type = NDIlib_frame_format_type_progressive;
  frame.data = picture.data();
  frame.line_stride_in_bytes = 64 * 2;
  const auto until = std::chrono::steady_clock::now() + 2 * kHangTimeout;
  // Sending goes on until the child prints its summary (" frames from ") or 2 * kHangTimeout
  // passes, with 5 ms between frames.
  for (int n = 0; !contains(receiver.out_so_far(), " frames from ") && std::chrono::steady_clock::now() < until; ++n) {
    // Even frames carry 25/1 and odd frames 30/1, so consecutive frames always differ and the
    // summary must say "mixed".
    frame.frame_rate_N = n % 2 == 0 ? 25 : 30;
    frame.frame_rate_D = 1;
    NDIlib_send_send_video_v2(sender, &frame);
    std::this_thread::sleep_for(5ms);
  }
  const ProcessResult result = receiver.wait(ovrex::test::kProcessTimeout);
  // The sender is destroyed only after the child has exited, so its source cannot vanish
  // mid-receive.
  NDIlib_send_destroy(sender);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::optional<ovrex::test::ReceivedSummary> summary = ovrex::test::ReceivedSummary::read(result.out);
  ASSERT_TRUE(summary) << result.out;
  EXPECT_EQ(summary->rate, "mixed");
  EXPECT_EQ(summary->frames, 4);
}

TEST_F(NdiTestSource, ReceiveFailsWhenTheSourceIsMissingOrSilent) {
  // No source named Nobody exists, so this run fails with "source not found".
  auto missing = run({"--receive", "Nobody", "--frames", "1", "--timeout", "200"});
  EXPECT_NE(missing.exit_status, 0);
  EXPECT_TRUE(contains(missing.err, "source not found: Nobody")) << missing.err;

  NDIlib_send_create_t settings{"Silent", nullptr, false, false};
  NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
  // "Silent" is listed but never sends a frame. This must fail as well, with an exit status
  // different from the missing case, so the two failures can be told apart.
  auto silent = run({"--receive", "Silent", "--frames", "1", "--timeout", "300"});
  EXPECT_NE(silent.exit_status, 0);
  EXPECT_NE(silent.exit_status, missing.exit_status);
  EXPECT_TRUE(contains(silent.err, "no frame from " + full_name("Silent") + " in time")) << silent.err;
  NDIlib_send_destroy(sender);
}

TEST_F(NdiTestSource, RoutingSourceInOneProcessForwardsAReceiverInAnotherToAThird) {
  auto child = start({"Feed", "--width", "96", "--height", "54", "--fps", "30"});
  ASSERT_FALSE(wait_listed(full_name("Feed")).empty());
  // The routing source "Route" lives in this process and points at the child's "Feed". A third
  // process receives "Route" and must get Feed's 96x54 frames, while its summary names Route as
  // the source.
  NDIlib_routing_create_t settings{"Route", nullptr};
  NDIlib_routing_instance_t route = NDIlib_routing_create(&settings);
  std::string feed = full_name("Feed");
  NDIlib_source_t target{feed.c_str(), nullptr};
  ASSERT_TRUE(NDIlib_routing_change(route, &target));
  auto result = run({"--receive", "Route", "--frames", "3", "--timeout", ovrex::test::hang_timeout_ms()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Feed was started without --fourcc and its frames arrive as UYVY.
  EXPECT_TRUE(contains(result.out, "96x54 UYVY ")) << result.out;
  EXPECT_TRUE(contains(result.out, "from " + full_name("Route") + ")")) << result.out;
  NDIlib_routing_destroy(route);
}

TEST_F(NdiTestSource, BadCommandLinesAreRefused) {
  // The four cases are no arguments at all, a fourcc that is refused (NV12), a fps that is not a
  // number, and an unknown tally value; only a non-zero exit is checked.
  for (auto args : std::vector<std::vector<std::string>>{{}, {"X", "--fourcc", "NV12"}, {"X", "--fps", "fast"},
                                                         {"X", "--tally", "maybe"}}) {
    auto result = run(args);
    // The failure message names the last argument, which is the bad value in every case but the
    // empty one.
    EXPECT_NE(result.exit_status, 0) << (args.empty() ? "(no arguments)" : args.back());
  }
}

}  // namespace
