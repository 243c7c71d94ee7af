#pragma once
// Read-only documents that the main loop publishes once per frame, so that the HTTP thread can
// answer them at once instead of queueing a command and waiting for the next frame. A document
// is published only while clients ask for it; the first request after a quiet spell goes through
// the command queue like any other. A changing command withdraws every published document
// before its reply is sent, so a client never reads a state older than a change it was told of.
// A document is answered only while fresh: published by a frame that ran within the reply wait.
// Once the main loop has run no frame for that long, requests are queued like any command, so a
// hung loop answers "Timeout" as it does for commands, and a health check can see it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "web/web_command.h"

namespace ovrex::web {

enum class ReadDocument : std::size_t { Status, Sources, Viewers };
inline constexpr std::size_t kReadDocumentCount = 3;

// The document a GET of `path` reads, when it is one of them.
std::optional<ReadDocument> read_document_of(std::string_view method, std::string_view path);

// Whether a command only reads state (its execution changes nothing a document shows).
bool is_read_only(const WebCommandArgs& args);

class ReadSnapshots {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the last request for a document it is still published each frame.
  static constexpr std::chrono::seconds kKeepPublishing{10};

  // `fresh_for`: how long after its frame a published document may still be answered (the
  // dispatcher's reply wait).
  explicit ReadSnapshots(Clock::duration fresh_for) : fresh_for_(fresh_for) {}

  // HTTP thread: the published document when one was published within `fresh_for` before `now`;
  // none otherwise. Notes the request either way, so the document is published from the next
  // frame on.
  std::optional<WebResponse> answer(ReadDocument document, Clock::time_point now);

  // Main thread, after a command that may have changed state and before its reply is sent.
  void withdraw();

  // Main thread, once per frame after the queued commands: builds and publishes each document
  // requested within kKeepPublishing, as of `now`; the others are withdrawn.
  void publish(const std::function<WebResponse(ReadDocument)>& build, Clock::time_point now);

 private:
  struct Published {
    WebResponse document;
    Clock::time_point at;  // the frame that built it
  };

  const Clock::duration fresh_for_;
  std::mutex mutex_;
  std::array<std::optional<Published>, kReadDocumentCount> published_;  // under mutex_
  // Steady-clock nanoseconds of the last request for each document (0: never); written by the
  // HTTP thread, read by the main thread.
  std::array<std::atomic<std::int64_t>, kReadDocumentCount> last_asked_ns_{};
};

}  // namespace ovrex::web
