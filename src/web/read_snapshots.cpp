/*
 * Keeps one published copy of each read document under a mutex. Per-document atomic request times,
 * written by answer and read by publish, decide which documents the main loop rebuilds each frame.
 * withdraw clears every copy at once.
 */
#include "web/read_snapshots.h"

#include <variant>

namespace ovrex::web {

namespace {

// Steady-clock nanoseconds since the clock's epoch; last_asked_ns_ treats 0 as never asked.
std::int64_t ns_of(ReadSnapshots::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::optional<ReadDocument> read_document_of(std::string_view method, std::string_view path) {
  // Paths are compared exactly, so any other text in the path misses.
  if (method != "GET") return std::nullopt;
  if (path == "/api/status") return ReadDocument::Status;
  if (path == "/api/sources") return ReadDocument::Sources;
  if (path == "/api/viewers") return ReadDocument::Viewers;
  return std::nullopt;
}

bool is_read_only(const WebCommandArgs& args) {
  return std::holds_alternative<cmd::Status>(args) || std::holds_alternative<cmd::Snapshot>(args) ||
         std::holds_alternative<cmd::Sources>(args) || std::holds_alternative<cmd::Viewers>(args) ||
         std::holds_alternative<cmd::Launchpads>(args) || std::holds_alternative<cmd::InputDevices>(args) ||
         std::holds_alternative<cmd::Layouts>(args) || std::holds_alternative<cmd::CustomLayouts>(args) ||
         std::holds_alternative<cmd::Output>(args) || std::holds_alternative<cmd::Router>(args) ||
         std::holds_alternative<cmd::Discovery>(args) || std::holds_alternative<cmd::Preferences>(args) ||
         std::holds_alternative<cmd::IsoStatus>(args);
}

std::optional<WebResponse> ReadSnapshots::answer(ReadDocument document, Clock::time_point now) {
  const auto index = static_cast<std::size_t>(document);
  // Recorded before the lock and before the freshness test, so even a stale or missing document is
  // published from the next frame on.
  last_asked_ns_[index].store(ns_of(now), std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  const std::optional<Published>& published = published_[index];
  // A frame that published after `now` was read counts as fresh.
  if (!published || now - published->at > fresh_for_) return std::nullopt;
  return published->document;
}

void ReadSnapshots::withdraw() {
  std::lock_guard lock(mutex_);
  for (auto& document : published_) document.reset();
}

void ReadSnapshots::publish(const std::function<WebResponse(ReadDocument)>& build, Clock::time_point now) {
  // Example: a request at 5 s keeps the document built at now = 14 s (keep_from 4 s) but withdraws
  // it at now = 16 s (keep_from 6 s).
  const std::int64_t keep_from = ns_of(now - kKeepPublishing);
  for (std::size_t i = 0; i < kReadDocumentCount; ++i) {
    const std::int64_t asked = last_asked_ns_[i].load(std::memory_order_relaxed);
    std::optional<Published> document;
    // build runs outside the lock, so the HTTP thread is held only while the finished document is
    // swapped in.
    if (asked != 0 && asked >= keep_from) document = Published{build(static_cast<ReadDocument>(i)), now};
    std::lock_guard lock(mutex_);
    published_[i] = std::move(document);
  }
}

}  // namespace ovrex::web
