// The output-only receivers: one per source name that a launchpad whose picture is needed shows,
// attached under the same media key a viewer uses, so a source on screen and on an output has
// one receiver. A receiver that cannot be made is tried again at the viewers' pace, and its run
// of failures is written to the log once.

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/log.h"
#include "core/multiviewer_app.h"

namespace ovrex::core {

std::optional<std::shared_ptr<ndi::SharedMediaSource>> MultiviewerApp::attach_receiver(const std::string& key,
                                                                                       const ndi::NdiSource& source,
                                                                                       std::uint32_t flags,
                                                                                       bool say_failure) {
  ThreadLogCapture lines;
  auto attached = media_engine.attach(key, source, flags);
  if (!attached && !say_failure) lines.discard();
  return attached;
}

void MultiviewerApp::release_output_source(OutputSource& output) {
  MultiviewerViewer& viewer = output.viewer;
  if (viewer.tap_a) media_engine.unregister_audio_tap(output.key, *viewer.tap_a);
  if (viewer.tap_b) media_engine.unregister_audio_tap(output.key, *viewer.tap_b);
  viewer.tap_a.reset();
  viewer.tap_b.reset();
  media_engine.detach(output.key);
  viewer.media_key.reset();
  viewer.cleanup_with_mode(clock_->now());
}

void MultiviewerApp::refresh_output_sources(const std::vector<MultiviewerLaunchpad>& launchpads) {
  std::set<std::string> wanted;
  for (const MultiviewerLaunchpad& pad : launchpads) {
    for (const auto& name : pad.quadrant_sources) {
      if (name) wanted.insert(*name);
    }
  }
  std::map<std::string, OutputSource> current;
  for (OutputSource& output : output_sources) {
    std::string name = output.name;
    current.emplace(std::move(name), std::move(output));
  }
  output_sources.clear();
  std::erase_if(output_source_retries, [&](const auto& item) { return wanted.count(item.first) == 0; });
  const Clock::time_point now = clock_->now();
  for (const std::string& name : wanted) {
    // The source: the one a viewer already receives under its key, else the first of that name
    // after the transport preference.
    std::optional<std::size_t> chosen;
    for (const MultiviewerViewer& viewer : viewers) {
      if (!viewer.media_key) continue;
      auto it = std::find_if(sources.begin(), sources.end(), [&](const ndi::NdiSource& s) {
        return s.name == name && *viewer.media_key == "url::" + s.url;
      });
      if (it != sources.end()) {
        chosen = static_cast<std::size_t>(it - sources.begin());
        break;
      }
    }
    if (!chosen) {
      auto it = std::find_if(sources.begin(), sources.end(), [&](const ndi::NdiSource& s) { return s.name == name; });
      if (it == sources.end()) continue;  // not discovered: an existing output source stays
      chosen = pick_source_index_by_transport_pref(static_cast<std::size_t>(it - sources.begin()));
    }
    const ndi::NdiSource source = sources.at(*chosen);
    const std::string key = "url::" + source.url;
    if (auto it = current.find(name); it != current.end()) {
      if (it->second.key == key) continue;  // reused
      release_output_source(it->second);
      current.erase(it);
    }
    RetryPace& pace = output_source_retries[name];
    if (!pace.due(now)) continue;  // failed less than kOutputSourceRetry ago
    auto attached = attach_receiver(key, source, ndi::attach_flags(bandwidth, color_format, latency_mode),
                                    !pace.failing());
    if (!attached) {
      (void)pace.failed(now, kOutputSourceRetry);  // said above when it opened the run
      continue;
    }
    output_source_retries.erase(name);
    OutputSource output{name, key, MultiviewerViewer::create(clock_->now())};
    output.viewer.shared_source = *attached;
    output.viewer.media_key = key;
    register_missing_taps(output.viewer, key);
    take_receiver_handles(output.viewer, source);
    // The rate is measured from the count at which this record joins the receiver, which a
    // viewer may have been using for a while.
    if (output.viewer.frame_counter) output.viewer.frame_counter_base = output.viewer.frame_counter->load();
    output.viewer.fps_sample_at = clock_->now();
    output.viewer.source_index = *chosen;
    current.emplace(name, std::move(output));
  }
  for (auto& [name, output] : current) {
    if (wanted.count(name) != 0) {
      output_sources.push_back(std::move(output));
    } else {
      release_output_source(output);
    }
  }
}

void MultiviewerApp::update_output_source_frame(OutputSource& output, bool keep_picture) {
  output.viewer.pick_up_frame(clock_->now(), keep_picture);
}

}  // namespace ovrex::core
