// A source of the loopback NDI transport that says exactly what a test tells it: it answers a
// receiver's hello and then writes scripted bytes, well-formed or not. Binds 127.0.0.1 only.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wire.h"

namespace ovrex::test {

using Bytes = std::vector<uint8_t>;

// One message: header (its size the record's and payload's unless `header_size` is given), the
// record, then the payload.
template <typename Record>
Bytes wire_message(ndi_loopback::wire::MessageType type, const Record& record, const Bytes& payload = {},
                   std::optional<uint64_t> header_size = std::nullopt) {
  ndi_loopback::wire::MessageHeader header{ndi_loopback::wire::kMagic, static_cast<uint32_t>(type),
                                           header_size ? *header_size : sizeof record + payload.size()};
  Bytes out(sizeof header + sizeof record + payload.size());
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + sizeof header, &record, sizeof record);
  if (!payload.empty()) std::memcpy(out.data() + sizeof header + sizeof record, payload.data(), payload.size());
  return out;
}

// A well-formed BGRA picture whose every byte is `mark`.
Bytes good_video_message(int xres, int yres, uint8_t mark, uint64_t sequence);
// A video record for a picture (data and metadata sizes are the caller's).
ndi_loopback::wire::VideoRecord video_record(int xres, int yres, uint32_t fourcc, int line_stride);
Bytes metadata_message(const std::string& text, uint64_t sequence);

Bytes operator+(Bytes a, const Bytes& b);

class HostileSource {
 public:
  struct Script {
    Bytes bytes;             // written after the welcome
    bool stay_open = true;   // else the connection is closed once they are written
  };
  // Connection n gets scripts[n]; later connections get the last script again. The welcome
  // names the source `name`.
  HostileSource(std::string name, std::vector<Script> scripts);
  ~HostileSource();
  HostileSource(const HostileSource&) = delete;
  HostileSource& operator=(const HostileSource&) = delete;

  const std::string& url() const { return url_; }
  const std::string& name() const { return name_; }
  int connections() const { return connections_; }

 private:
  void run();

  std::string name_;
  std::vector<Script> scripts_;  // constant
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string url_;  // "127.0.0.1:port"
  std::atomic<int> connections_{0};
  std::vector<int> open_fds_;  // used by the thread alone; closed when it ends
  std::thread thread_;         // owned here, joined in the destructor
};

}  // namespace ovrex::test
