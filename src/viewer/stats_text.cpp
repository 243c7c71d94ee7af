/*
 * Builds the viewer's statistics as StatLine lists, with no drawing: one long panel and four
 * compact boxes, plus status and placeholder strings. Each list function reads one StatsInput.
 * Shared helpers derive the signalled frame rate, the estimated wire bitrate and a latency
 * summary, whose average picks the colour of the latency lines. Without frame metadata (`info`
 * empty), most lists shrink to a waiting line.
 */
#include "viewer/stats_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include "ndi/bitrate.h"

namespace ovrex::viewer {

namespace {

// The printf attribute lets the compiler check each call's arguments against its format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  // Output longer than 255 characters is cut off; `vsnprintf` always terminates within the buffer.
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  // Packs the characters with the first in the low byte: 'U','Y','V','Y' gives 0x59565955, the
  // form compared against the metadata's fourcc.
  return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
         (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

StatLine label(std::string t) { return {StatLine::Kind::Label, std::move(t), std::nullopt}; }
StatLine heading(std::string t) { return {StatLine::Kind::Heading, std::move(t), std::nullopt}; }
StatLine strong(std::string t, std::optional<std::uint32_t> c = std::nullopt) {
  return {StatLine::Kind::Strong, std::move(t), c};
}
StatLine separator() { return {StatLine::Kind::Separator, "", std::nullopt}; }

double signalled_rate(const ndi::VideoFrameMeta& m) {
  // A zero denominator yields 0 instead of dividing; for example, 30000 / 1001 gives 29.97.
  return m.frame_rate_d == 0 ? 0.0 : static_cast<double>(m.frame_rate_n) / m.frame_rate_d;
}

std::optional<float> on_wire(const StatsInput& in) {
  const auto& m = *in.info;
  // `frame_format_type` 0 is passed as the interlaced flag, the same case `scan_type_name` names
  // Interlaced.
  return ndi::bitrate::expected_bitrate_mbps(static_cast<ndi::TransportKind>(in.transport_kind), m.xres, m.yres,
                                             static_cast<float>(signalled_rate(m)), m.frame_format_type == 0);
}

std::string on_wire_line(const StatsInput& in) {
  const auto wire = on_wire(in);
  return wire ? format("Estimated on-wire (compressed): %.2f Mbps (max)", static_cast<double>(*wire))
              : std::string("Estimated on-wire (compressed): n/a");
}

std::string transport_label(int kind) {
  // Clamping keeps any int within 0..4 for the label lookup, so -1 labels as kind 0 and 7 as kind
  // 4.
  return std::string(ndi::transport_kind_label(static_cast<ndi::TransportKind>(std::clamp(kind, 0, 4))));
}

}  // namespace

std::string connected_status_text(const std::string& source_name) { return "Connected to: " + source_name; }

std::string lost_status_text(const std::string& source_name) {
  return "Connection lost: " + source_name + " - waiting for it to return";
}

std::array<std::string, 2> no_picture_lines(const std::optional<std::string>& lost_source) {
  if (lost_source) {
    return {"Waiting for " + *lost_source + " to return",
            "Right-click or use the side panel to choose another NDI® source"};
  }
  return {"No video feed connected", "Right-click to select an NDI® source or use the side panel"};
}

std::string active_status_text(std::uint32_t frame_count, float fps, float mbps) {
  return format("Active - Frame #%u | %.1f fps | %.2f Mbps", frame_count, static_cast<double>(fps),
                static_cast<double>(mbps));
}

std::string pixel_format_name(std::uint32_t code) {
  struct Name {
    std::uint32_t code;
    const char* name;
  };
  static constexpr Name names[] = {
      {fourcc('R', 'G', 'B', 'X'), "RGBX"}, {fourcc('B', 'G', 'R', 'X'), "BGRX"}, {fourcc('U', 'Y', 'V', 'Y'), "UYVY"},
      {fourcc('I', '4', '2', '0'), "I420"}, {fourcc('N', 'V', '1', '2'), "NV12"}, {fourcc('P', '2', '1', '6'), "P216"},
      {fourcc('R', 'G', 'B', 'A'), "RGBA"}, {fourcc('B', 'G', 'R', 'A'), "BGRA"}, {fourcc('U', 'Y', 'V', 'A'), "UYVA"}};
  for (const auto& n : names) {
    // A linear scan of nine entries. Codes outside the table, such as the 'PA16' that
    // `transport_kind_for` checks, read as Unknown.
    if (n.code == code) return n.name;
  }
  return "Unknown";
}

std::string scan_type_name(std::int32_t type) {
  switch (type) {
    case 0: return "Interlaced";
    case 1: return "Progressive";
    case 2: return "Field 0";
    case 3: return "Field 1";
    default: return "Unknown";
  }
}

LatencySummary summarize_latency(float current, const std::deque<float>& history) {
  // All three values start at `current`, so an empty history reports `current` as both average and
  // minimum.
  LatencySummary s{current, current, current, kLatencyGreen};
  if (!history.empty()) {
    // The average is the plain mean of the history and does not include `current`. For example, a
    // history of 80 and 120 gives 100, which is amber.
    s.average = std::accumulate(history.begin(), history.end(), 0.0f) / static_cast<float>(history.size());
    s.minimum = *std::min_element(history.begin(), history.end());
  }
  // Below 100 ms is green, below 150 ms amber, anything else red; the verdict lines use the same
  // bounds.
  s.color = s.average < 100 ? kLatencyGreen : s.average < 150 ? kLatencyAmber : kLatencyRed;
  return s;
}

int transport_kind_for(const std::optional<ndi::VideoFrameMeta>& info, const std::string* name,
                       const std::string* url) {
  // Either of these two formats sets the alpha flag given to the transport guess.
  const bool alpha = info && (info->fourcc == fourcc('P', 'A', '1', '6') || info->fourcc == fourcc('U', 'Y', 'V', 'A'));
  // Without both a name and a URL, no guess is made: the result is 1 with alpha, else 0.
  if (!name || !url) return alpha ? 1 : 0;
  return static_cast<int>(ndi::bitrate::guess_transport_kind(*name, *url, alpha));
}

namespace {
LatencySummary summary_of(const StatsInput& in) {
  // A static empty deque is passed when no history is given, so `summarize_latency` always
  // receives a reference.
  static const std::deque<float> empty;
  return summarize_latency(in.info->conversion_ms, in.latency_history ? *in.latency_history : empty);
}
}  // namespace

std::vector<StatLine> video_stats_lines(const StatsInput& in) {
  std::vector<StatLine> out;
  // Nothing is listed before the first frame arrives.
  if (in.frame_count == 0) return out;
  out.push_back(separator());
  out.push_back(heading("Video Stats"));
  out.push_back(label(format("Frames received: %u", in.frame_count)));
  out.push_back(label(in.fps > 0 ? format("Frame rate: %.1f fps", static_cast<double>(in.fps))
                                 : std::string("Frame rate: Measuring...")));
  if (in.info) {
    const auto& m = *in.info;
    out.push_back(label(format("Resolution: %dx%d", m.xres, m.yres)));
    out.push_back(label(format("Signaled FPS: %.3f (%d / %d)", signalled_rate(m), m.frame_rate_n, m.frame_rate_d)));
    out.push_back(label("Scan type: " + scan_type_name(m.frame_format_type)));
    out.push_back(label(format("NDI® pixel format: %s (FourCC 0x%08X)", pixel_format_name(m.fourcc).c_str(), m.fourcc)));
    out.push_back(label("Transport: " + transport_label(in.transport_kind)));
    out.push_back(label(on_wire_line(in)));
    // Counts 4 bytes per pixel: 60 fps at 1920×1080 gives 60 × 1920 × 1080 × 32 / 1e6 ≈ 3981 Mbps.
    out.push_back(label(format("Local decode throughput (uncompressed): %.2f Mbps",
                               static_cast<double>(in.fps) * m.xres * m.yres * 4.0 * 8.0 / 1'000'000.0)));
  }
  out.push_back(separator());
  out.push_back(heading("Network Stats"));
  out.push_back(label("Decoded throughput (local):"));
  if (in.mbps > 0) {
    out.push_back(label(format("  %.2f Mbps (RGBA/RGBX/BGRA decoded in-app)", static_cast<double>(in.mbps))));
    // Megabits become megabytes through multiplying by 0.125, which is dividing by 8.
    out.push_back(label(format("  %.2f MB/s", static_cast<double>(in.mbps) * 0.125)));
  } else {
    out.push_back(label("  Measuring..."));
  }
  out.push_back(separator());
  out.push_back(label("Receiver performance (from NDI® SDK):"));
  // The counters are cast to long long so that each matches its %lld.
  if (in.performance) {
    const auto& p = *in.performance;
    out.push_back(label(format("  Frames: video=%lld audio=%lld meta=%lld", static_cast<long long>(p.video_frames),
                               static_cast<long long>(p.audio_frames), static_cast<long long>(p.metadata_frames))));
    out.push_back(label(format("  Dropped: video=%lld audio=%lld meta=%lld",
                               static_cast<long long>(p.dropped_video_frames),
                               static_cast<long long>(p.dropped_audio_frames),
                               static_cast<long long>(p.dropped_metadata_frames))));
  } else {
    out.push_back(label("  (unavailable)"));
  }
  out.push_back(separator());
  out.push_back(heading("🕛 Latency"));
  if (in.info) {
    // The current latency is the metadata's `conversion_ms`.
    const LatencySummary s = summary_of(in);
    out.push_back(strong(format("Average: %.0f ms", static_cast<double>(s.average)), s.color));
    out.push_back(label(format("Current: %.0f ms  |  Min: %.0f ms  |  Peak: %.0f ms", static_cast<double>(s.current),
                               static_cast<double>(s.minimum), static_cast<double>(in.latency_peak_ms))));
    out.push_back(separator());
    out.push_back(label("Latency Targets:"));
    out.push_back(label("  ☑ < 100ms for SpeedHQ (Full Res)"));
    out.push_back(label("  ☑ < 150ms for HX2/HX3 (Proxy)"));
    StatLine verdict = label(s.average < 100   ? "☑ Excellent - Meets all targets"
                             : s.average < 150 ? "⚠ Good for HX2/HX3"
                                               : "✖ Exceeds targets");
    verdict.color = s.color;
    out.push_back(verdict);
  } else {
    out.push_back(label("Measuring..."));
  }
  out.push_back(separator());
  // The on-wire estimate appears a second time at the end of the panel.
  if (in.info) out.push_back(label(on_wire_line(in)));
  out.push_back(label(std::string("Mode: ") + (in.proxy_mode ? "Proxy Mode" : "Full Resolution")));
  return out;
}

std::vector<StatLine> video_box_lines(const StatsInput& in) {
  std::vector<StatLine> out{strong("Video Stats")};
  if (!in.info) {
    // Without metadata, only the heading and a waiting line remain.
    out.push_back(label("Waiting for frames..."));
    return out;
  }
  const auto& m = *in.info;
  // A numerator below 1 or a zero denominator shows n/a here, whereas the panel prints the raw
  // ratio.
  const std::string signal = (m.frame_rate_d != 0 && m.frame_rate_n >= 1)
                                 ? format("%.1f fps", signalled_rate(m))
                                 : std::string("n/a");
  // The measured rate comes from the input and the signalled rate from the metadata, shown side by
  // side.
  out.push_back(label(format("%dx%d | %.1f fps (measured) | %s (signal)", m.xres, m.yres, static_cast<double>(in.fps),
                             signal.c_str())));
  out.push_back(label(pixel_format_name(m.fourcc) + " | " + scan_type_name(m.frame_format_type)));
  out.push_back(label(format("%u frames | %s", in.frame_count, in.proxy_mode ? "Proxy" : "Full Res")));
  return out;
}

std::vector<StatLine> transport_box_lines(const StatsInput& in) {
  std::vector<StatLine> out{strong("Transport & Throughput")};
  if (!in.info) {
    out.push_back(label("No transport info yet"));
    return out;
  }
  out.push_back(label(transport_label(in.transport_kind)));
  // The wire line is left out when there is no estimate; the panel prints n/a instead.
  if (const auto wire = on_wire(in)) out.push_back(label(format("Wire: %.1f Mbps (est)", static_cast<double>(*wire))));
  if (in.mbps > 0) out.push_back(label(format("Local: %.1f Mbps", static_cast<double>(in.mbps))));
  return out;
}

std::vector<StatLine> performance_box_lines(const StatsInput& in) {
  std::vector<StatLine> out{strong("NDI® Performance")};
  // Performance marked present but holding no value shows (busy); performance not marked present
  // shows (unavailable).
  if (!in.performance_present) {
    out.push_back(label("(unavailable)"));
  } else if (!in.performance) {
    out.push_back(label("(busy)"));
  } else {
    const auto& p = *in.performance;
    out.push_back(label(format("RX: V:%lld A:%lld", static_cast<long long>(p.video_frames),
                               static_cast<long long>(p.audio_frames))));
    // The orange drop line appears only for dropped video or audio frames; metadata drops are not
    // counted here.
    if (p.dropped_video_frames > 0 || p.dropped_audio_frames > 0) {
      StatLine drop = label(format("⚠ Drop: V:%lld A:%lld", static_cast<long long>(p.dropped_video_frames),
                                   static_cast<long long>(p.dropped_audio_frames)));
      drop.color = kDropOrange;
      out.push_back(drop);
    } else {
      out.push_back(label("No drops"));
    }
  }
  return out;
}

std::vector<StatLine> latency_box_lines(const StatsInput& in) {
  std::vector<StatLine> out{strong("⏱ Latency")};
  if (!in.info) {
    out.push_back(label("Measuring..."));
    return out;
  }
  const LatencySummary s = summary_of(in);
  out.push_back(strong(format("Avg: %.0f ms", static_cast<double>(s.average)), s.color));
  out.push_back(label(format("Current: %.0f ms", static_cast<double>(s.current))));
  // The verdict uses the same bounds as the colour, so the text and its colour always agree.
  StatLine verdict = label(s.average < 100 ? "☑ Excellent" : s.average < 150 ? "⚠ Good" : "✖ High");
  verdict.color = s.color;
  out.push_back(verdict);
  return out;
}

}  // namespace ovrex::viewer
