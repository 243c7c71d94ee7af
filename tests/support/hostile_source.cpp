#include "support/hostile_source.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "ndi_runtime.h"

namespace ovrex::test {

namespace wire = ndi_loopback::wire;

namespace {

// Reads exactly size bytes, waiting at most 2000 ms for each chunk. It returns false on timeout,
// poll error, peer close (recv 0) or recv error, so a silent receiver cannot stall the accept
// loop.
bool read_all(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 2000) <= 0) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a connection the receiver already closed fail with an error
    // instead of raising SIGPIPE, which would end the test program.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// a is taken by value, so its copy is extended and returned, leaving the caller's operand
// unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sequence, data_size and the other fields stay zero from the value-initialisation for the caller
// to fill in.
wire::VideoRecord video_record(int xres, int yres, uint32_t fourcc, int line_stride) {
  wire::VideoRecord record{};
  record.xres = xres;
  record.yres = yres;
  record.fourcc = fourcc;
  record.frame_rate_n = 30;
  record.frame_rate_d = 1;
  record.aspect = 1.0f;
  record.frame_format = 1;
  record.line_stride = line_stride;
  return record;
}

// Example: xres 2, yres 3 gives line_stride 8 and data_size 2*4*3 = 24 payload bytes, all equal to
// mark.
Bytes good_video_message(int xres, int yres, uint8_t mark, uint64_t sequence) {
  auto record = video_record(xres, yres, NDIlib_FOURCC('B', 'G', 'R', 'A'), xres * 4);
  record.sequence = sequence;
  record.data_size = static_cast<uint64_t>(xres) * 4 * static_cast<uint64_t>(yres);
  return wire_message(wire::MessageType::Video, record, Bytes(record.data_size, mark));
}

Bytes metadata_message(const std::string& text, uint64_t sequence) {
  wire::MetadataRecord record{0, sequence, text.size()};
  return wire_message(wire::MessageType::Metadata, record, Bytes(text.begin(), text.end()));
}

HostileSource::HostileSource(std::string name, std::vector<Script> scripts)
    : name_(std::move(name)), scripts_(std::move(scripts)) {
  // Port 0 in addr (zeroed by {}) lets the system pick a free port, which getsockname reads back
  // for url_.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    // The thread is not started and url_ stays empty. The destructor still works because it checks
    // every descriptor and joinable().
    ADD_FAILURE() << "the hostile source cannot listen";
    return;
  }
  url_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  thread_ = std::thread([this] { run(); });
}

HostileSource::~HostileSource() {
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void HostileSource::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The wake pipe takes priority: once it is readable the loop ends even if a client is waiting.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) break;
    if (!fds[0].revents) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The connection index is clamped to the last script: with 2 scripts, connections 0, 1, 2, 3
    // use scripts 0, 1, 1, 1.
    const Script& script = scripts_[std::min<size_t>(static_cast<size_t>(connections_), scripts_.size() - 1)];
    ++connections_;
    wire::MessageHeader header{};
    Bytes hello;
    // The size cap bounds the hello buffer. The hello body is read but never inspected.
    bool ok = read_all(fd, &header, sizeof header) && header.size < 4096;
    if (ok) {
      hello.resize(header.size);
      ok = read_all(fd, hello.data(), hello.size());
    }
    if (ok) {
      wire::WelcomeRecord welcome{static_cast<uint32_t>(wire::SourceKind::Sender), 0, name_.size()};
      ok = write_all(fd, wire_message(wire::MessageType::Welcome, welcome, Bytes(name_.begin(), name_.end())));
    }
    // A failed script write is not checked; the socket is still kept when stay_open is set.
    if (ok) write_all(fd, script.bytes);
    if (ok && script.stay_open) {
      open_fds_.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  // Connections kept by stay_open are closed only here, after the wake signal.
  for (int fd : open_fds_) ::close(fd);
}

}  // namespace ovrex::test
