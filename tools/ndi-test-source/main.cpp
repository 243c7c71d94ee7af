// ndi-test-source: publishes test sources on the NDI runtime, lists the sources it sees, or
// receives frames of one source. See the README for how to use it.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <sstream>

#include "modes.h"

namespace {

using namespace ndi_test_source;

// "30", "59.94", "60000/1001" -> numerator and denominator.
bool parse_rate(const std::string& text, int* n, int* d) {
  // A slash splits the text into two integers that must both parse and be positive: "60000/1001"
  // gives 60000 and 1001, while "0/1" or "30/" returns false and leaves n and d untouched.
  auto slash = text.find('/');
  if (slash != std::string::npos) {
    int a = 0, b = 0;
    auto r1 = std::from_chars(text.data(), text.data() + slash, a);
    auto r2 = std::from_chars(text.data() + slash + 1, text.data() + text.size(), b);
    if (r1.ec != std::errc() || r2.ec != std::errc() || a <= 0 || b <= 0) return false;
    *n = a;
    *d = b;
    return true;
  }
  double value = 0;
  try {
    size_t used = 0;
    // stod throws when there are no digits or the value is out of range, and requiring it to use
    // the whole text rejects "30fps".
    value = std::stod(text, &used);
    if (used != text.size()) return false;
  } catch (...) {
    return false;
  }
  // Written as !(value > 0) so that NaN is rejected along with zero and negatives; rates above
  // 1000 are refused too.
  if (!(value > 0) || value > 1000) return false;
  double whole = static_cast<double>(static_cast<long long>(value + 0.5));
  // Exact integers give n/1. Values within 0.01 of a whole number once multiplied by 1.001 are
  // taken as NTSC rates: 59.94 * 1.001 = 59.99994, so the result is 60000/1001. Anything else is
  // kept to thousandths, so 12.5 gives 12500/1000.
  if (value == whole) {
    *n = static_cast<int>(whole);
    *d = 1;
  } else if (std::abs(value * 1001 / 1000 - whole) < 0.01) {
    *n = static_cast<int>(whole) * 1000;  // 29.97, 59.94, 23.976
    *d = 1001;
  } else {
    *n = static_cast<int>(value * 1000 + 0.5);
    *d = 1000;
  }
  return true;
}

}  // namespace

// Exactly one mode runs: --list wins over --receive, and publishing happens only when neither is
// given.
int main(int argc, char** argv) {
  CLI::App app{"Publishes NDI test sources (colour bars, a moving box, a frame counter, a 1 kHz tone), "
               "lists the sources on this machine, or receives frames of one source.",
               "ndi-test-source"};
  // Options are bound to these struct fields, so their initial values are the defaults CLI11 keeps
  // when an option is absent.
  PublishOptions publish;
  ReceiveOptions receive;
  bool list = false;
  int list_wait_ms = 1000;
  // Frame rate and pixel format stay as text until after parsing; they are converted and checked
  // only for publishing.
  std::string rate = "30";
  std::string fourcc = "UYVY";
  std::string color_format = "fastest";

  // All positional arguments collect here, so several names publish several sources at once.
  app.add_option("names", publish.names, "Names of the sources to publish (shown as \"HOST (name)\")");
  app.add_option("--width", publish.width, "Picture width")->check(CLI::Range(2, 8192));
  app.add_option("--height", publish.height, "Picture height")->check(CLI::Range(2, 8192));
  app.add_option("--fps", rate, "Frame rate: 30, 59.94 or 60000/1001");
  app.add_option("--fourcc", fourcc, "Pixel format: UYVY, UYVA, BGRA, BGRX, RGBA or RGBX");
  app.add_option("--sample-rate", publish.sample_rate, "Audio sample rate")->check(CLI::Range(8000, 192000));
  app.add_option("--channels", publish.channels, "Audio channels (0: no audio)")->check(CLI::Range(0, 64));
  // The comma delimiter lets "--tone-channels 1,3" fill the vector; Tone ignores channels beyond
  // --channels.
  app.add_option("--tone-channels", publish.tone_channels, "Channels (from 1) that carry the 1 kHz tone")
      ->delimiter(',');
  app.add_option("--groups", publish.groups, "Groups to publish in or to look in (comma-separated)");
  app.add_option("--tally", publish.tally, "Tally the source announces itself: none, preview or program")
      ->check(CLI::IsMember({"none", "preview", "program"}));
  bool no_ptz = false;
  app.add_flag("--no-ptz", no_ptz, "Do not offer PTZ");
  app.add_flag("--static", publish.still,
               "Send the first picture over and over (no drawing per frame): a cheap source for load tests");
  app.add_option("--duration", publish.duration_s, "Stop publishing after this many seconds (0: never)");

  app.add_flag("--list", list, "Print the sources a finder sees (name, a tab, URL) and exit");
  app.add_option("--wait", list_wait_ms, "With --list: milliseconds to wait for sources")->check(CLI::Range(0, 60000));

  app.add_option("--receive", receive.name, "Receive video frames of the source of this name");
  app.add_option("--frames", receive.frames, "With --receive: frames to receive")->check(CLI::Range(1, 1000000));
  app.add_option("--png", receive.png, "With --receive: write the last frame to this PNG file");
  app.add_option("--raw", receive.raw,
                 "With --receive: write the last frame's bytes as received (rows without padding) to this file");
  app.add_option("--timeout", receive.timeout_ms, "With --receive: milliseconds to find the source and get the frames")
      ->check(CLI::Range(1, 3600000));
  app.add_flag("--low-bandwidth", receive.low_bandwidth, "With --receive: ask for the proxy picture");
  app.add_option("--color-format", color_format, "With --receive: fastest, bgra, rgba, uyvy_bgra or uyvy_rgba")
      ->check(CLI::IsMember({"fastest", "bgra", "rgba", "uyvy_bgra", "uyvy_rgba"}));

  // On a parse error or --help this returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  if (list) return run_list(publish.groups, list_wait_ms);
  if (!receive.name.empty()) {
    // Receiving reuses --groups to limit which sources the finder looks at; "fastest" leaves the
    // default colour format in place.
    receive.groups = publish.groups;
    if (color_format == "bgra") receive.color_format = NDIlib_recv_color_format_BGRX_BGRA;
    if (color_format == "rgba") receive.color_format = NDIlib_recv_color_format_RGBX_RGBA;
    if (color_format == "uyvy_bgra") receive.color_format = NDIlib_recv_color_format_UYVY_BGRA;
    if (color_format == "uyvy_rgba") receive.color_format = NDIlib_recv_color_format_UYVY_RGBA;
    return run_receive(receive);
  }
  if (publish.names.empty()) {
    std::fprintf(stderr, "ndi-test-source: give at least one source name, --list or --receive NAME\n");
    return 1;
  }
  // Zero means the text is not one of the six known four-letter names, which are matched
  // case-sensitively.
  uint32_t code = fourcc_from_text(fourcc);
  if (code == 0) {
    std::fprintf(stderr, "ndi-test-source: unknown pixel format %s\n", fourcc.c_str());
    return 1;
  }
  publish.fourcc = static_cast<NDIlib_FourCC_video_type_e>(code);
  if (!parse_rate(rate, &publish.frame_rate_n, &publish.frame_rate_d)) {
    std::fprintf(stderr, "ndi-test-source: bad frame rate %s\n", rate.c_str());
    return 1;
  }
  // --no-ptz is a flag, inverted here into the ptz field.
  publish.ptz = !no_ptz;
  return run_publish(publish);
}
