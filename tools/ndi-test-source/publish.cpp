// Publishing: one sender per name, all fed the same frames and tone at the chosen rate; prints
// every metadata text and tally change its receivers send, one line each.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "modes.h"
#include "test_pattern.h"

namespace ndi_test_source {

namespace {

// Set from the SIGINT/SIGTERM handler and read once per frame, so an interrupt takes effect after
// the current frame's sleep.
std::atomic<bool> g_interrupted{false};

void on_signal(int) { g_interrupted = true; }

// One per published name; from_receivers holds the last tally the receivers reported, which
// announce merges with --tally.
struct Published {
  NDIlib_send_instance_t sender = nullptr;
  std::string name;
  NDIlib_tally_t from_receivers{};
};

// tally_echo(true, false) gives <ndi_tally_echo on_program="true" on_preview="false"/>.
std::string tally_echo(bool program, bool preview) {
  return std::string("<ndi_tally_echo on_program=\"") + (program ? "true" : "false") + "\" on_preview=\"" +
         (preview ? "true" : "false") + "\"/>";
}

// The frame points into text rather than owning it. Connection metadata is kept by the sender for
// receivers that connect later; the other kind goes only to those connected now.
void send_text(NDIlib_send_instance_t sender, const std::string& text, bool connection_metadata) {
  NDIlib_metadata_frame_t frame{0, NDIlib_send_timecode_synthesize, const_cast<char*>(text.c_str())};
  if (connection_metadata) {
    NDIlib_send_add_connection_metadata(sender, &frame);
  } else {
    NDIlib_send_send_metadata(sender, &frame);
  }
}

// What every receiver gets when it connects: the PTZ offer and the current tally echo.
void announce(const Published& source, const PublishOptions& options) {
  // Cleared first because announce runs again on each tally change; without this, old echoes would
  // pile up beside the new one.
  NDIlib_send_clear_connection_metadata(source.sender);
  send_text(source.sender, options.ptz ? "<ndi_capabilities ptz=\"true\"/>" : "<ndi_capabilities ptz=\"false\"/>",
            true);
  // A fixed --tally keeps its state on whatever receivers report: with "program", on_program stays
  // true even when receivers report false.
  bool program = options.tally == "program" || source.from_receivers.on_program;
  bool preview = options.tally == "preview" || source.from_receivers.on_preview;
  send_text(source.sender, tally_echo(program, preview), true);
}

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Prints what receivers sent since the last look; answers tally changes with an echo.
void serve_metadata(Published& source, const PublishOptions& options) {
  NDIlib_metadata_frame_t frame{};
  // Timeout 0 drains what is queued without blocking the frame timing; each captured frame is
  // freed before the next capture.
  while (NDIlib_send_capture(source.sender, &frame, 0) == NDIlib_frame_type_metadata) {
    print_line(source.name + ": " + (frame.data ? frame.data : ""));
    NDIlib_send_free_metadata(source.sender, &frame);
  }
  NDIlib_tally_t tally{};
  // A true result is handled as a tally change: the tally is stored, printed and announced again
  // so that connected receivers see the new echo.
  if (NDIlib_send_get_tally(source.sender, &tally, 0)) {
    source.from_receivers = tally;
    print_line(source.name + ": tally on_program=" + (tally.on_program ? "true" : "false") +
               " on_preview=" + (tally.on_preview ? "true" : "false"));
    announce(source, options);
  }
}

}  // namespace

int run_publish(const PublishOptions& options) {
  if (!start_ndi()) return 1;
  std::vector<Published> sources;
  for (const auto& name : options.names) {
    // Empty groups become null so the runtime's default groups apply; both clock flags are false
    // because the loop below paces frames itself.
    NDIlib_send_create_t settings{name.c_str(), options.groups.empty() ? nullptr : options.groups.c_str(), false,
                                  false};
    Published source;
    source.sender = NDIlib_send_create(&settings);
    if (!source.sender) {
      std::fprintf(stderr, "ndi-test-source: cannot publish \"%s\"\n", name.c_str());
      // Senders already created are destroyed before giving up, so a failure on the third name
      // leaves none published.
      for (auto& s : sources) NDIlib_send_destroy(s.sender);
      return 1;
    }
    const NDIlib_source_t* published = NDIlib_send_get_source_name(source.sender);
    // The runtime's full name, such as "HOST (name)", labels every printed line of this source.
    source.name = published->name;
    announce(source, options);
    print_line(std::string("publishing ") + published->name + "\t" + published->url);
    sources.push_back(source);
  }

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  TestPattern pattern(options.width, options.height, options.fourcc);
  // With a still picture the pattern is drawn once; render() keeps it valid until its next call.
  const uint8_t* still = options.still ? pattern.render(0) : nullptr;
  Tone tone(options.sample_rate, options.channels, options.tone_channels, 1000.0, 0.25f);
  // One frame's duration is frame_rate_d / frame_rate_n seconds: 1001/60000 is about 16.683 ms.
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(options.frame_rate_d) / options.frame_rate_n));
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  uint64_t audio_sent = 0;
  for (uint64_t number = 0; !g_interrupted; ++number) {
    if (options.duration_s > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(options.duration_s)) {
      break;
    }
    NDIlib_video_frame_v2_t frame{};
    frame.xres = options.width;
    frame.yres = options.height;
    frame.fourcc = options.fourcc;
    frame.frame_rate_N = options.frame_rate_n;
    frame.frame_rate_D = options.frame_rate_d;
    frame.picture_aspect_ratio = static_cast<float>(options.width) / static_cast<float>(options.height);
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = NDIlib_send_timecode_synthesize;
    // Every sender gets the same buffer; a new render happens only on the next pass, after all
    // sends of this frame have returned.
    frame.data = const_cast<uint8_t*>(still != nullptr ? still : pattern.render(number));
    frame.line_stride_in_bytes = pattern.line_stride();
    for (auto& source : sources) NDIlib_send_send_video_v2(source.sender, &frame);

    // Audio keeps pace with the video: all samples due by the end of this frame.
    uint64_t due = (number + 1) * static_cast<uint64_t>(options.sample_rate) * options.frame_rate_d /
                   static_cast<uint64_t>(options.frame_rate_n);
    // due counts samples from the start, so rounding never drifts: at 48000 Hz and 30000/1001,
    // 1601 samples are due by frame 0 and 3203 by frame 1, so 1602 go out the second time.
    if (options.channels > 0 && due > audio_sent) {
      int samples = static_cast<int>(due - audio_sent);
      const auto& block = tone.next(samples);
      NDIlib_audio_frame_interleaved_32f_t audio{options.sample_rate, options.channels, samples,
                                                 NDIlib_send_timecode_synthesize, const_cast<float*>(block.data())};
      for (auto& source : sources) NDIlib_util_send_send_audio_interleaved_32f(source.sender, &audio);
      audio_sent = due;
    }

    for (auto& source : sources) serve_metadata(source, options);
    next += period;
    auto now = std::chrono::steady_clock::now();
    // next moves one period per frame; if it is more than a period in the past, it restarts from
    // now and the missed time is dropped.
    if (next < now - period) next = now;  // fell behind: do not try to catch up in a burst
    std::this_thread::sleep_until(next);
  }
  for (auto& source : sources) NDIlib_send_destroy(source.sender);
  return 0;
}

}  // namespace ndi_test_source
