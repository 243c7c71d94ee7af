// The whole program under load, printed (never pass/fail): N test sources, each its own process
// sending one still picture (`ndi-test-source --static`), the real executable headless on a
// temporary profile with the loopback NDI runtime, its API on a free loopback port. Through the
// API the bench picks the 4x4 layout, puts one source in each box (full resolution or proxy),
// sets the output rate and switches the active launchpad's NDI program output on; one MJPEG
// preview client reads /api/stream and another process receives the program output. After a
// warm-up it samples for a while: the program's CPU (utime+stime of /proc/PID/stat) in cores, its
// resident memory (VmRSS), the program output's delivered rate and drops (as the receiving
// process counts them), GET /api/status round trips from a polling client (p50/p99/max), and the
// CPU of the senders and of the receiving process, so the reader sees what the machine spent
// outside the program.
//
//   program_load_bench [--sources 16] [--seconds 20] [--warmup 5] [--poll-ms 50]
//                      [--cases full60,full30,proxy60] [--perf DIR] [--env KEY=VALUE]...
//                      [--program PATH] [--before PATH]
//
// Cases: full60 (1080p60 sources, full resolution), full30 (1080p30 sources), proxy60 (1080p60
// sources received as proxies); the program output runs at 60 fps in every case. full60-load and
// proxy60-load are full60 and proxy60 while every processor is kept busy by another process
// (`stress-ng --cpu N`, N the processors online, from the warm-up to the end of the sampling),
// as when the program shares its machine. With --perf the program is recorded by
// `perf record -g` during the sampling window, to DIR/CASE.data; --env adds an environment entry
// for the program only (for example an allocator tunable); --program runs another build of the
// executable; --before runs every case a second time with another build (an earlier one), right
// after this build's run of it, and prints both side by side with each case's rate beside the
// same case's without the load.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/database.h"
#include "config/multiviewer_config.h"
#include "support/loopback_socket.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "web/web_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using ovrex::test::ChildProcess;

struct Options {
  int sources = 16;
  int seconds = 20;
  int warmup = 5;
  int poll_ms = 50;
  std::vector<std::string> cases = {"full60", "full30", "proxy60"};
  std::string perf_dir;
  std::vector<std::pair<std::string, std::string>> program_env;  // extra entries for the program only
  std::string program = QUARN_OVREX_EXE;                           // another build, for a before/after run
  std::string before;                                              // an earlier build run beside it, or none
};

struct Case {
  std::string name;
  int source_fps = 60;
  bool proxy = false;
  bool load = false;  // every processor kept busy by another process
};

std::optional<Case> case_named(const std::string& name) {
  if (name == "full60") return Case{name, 60, false, false};
  if (name == "full30") return Case{name, 30, false, false};
  if (name == "proxy60") return Case{name, 60, true, false};
  if (name == "full60-load") return Case{name, 60, false, true};
  if (name == "proxy60-load") return Case{name, 60, true, true};
  return std::nullopt;
}

// The case without its load ("full60" for "full60-load").
std::string unloaded_name(const std::string& name) {
  const std::string suffix = "-load";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

// A program found on PATH, or none.
std::optional<fs::path> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

constexpr int kOutputFps = 60;

// utime+stime of a process in seconds; none when it is gone.
std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields after the name start with the state (3rd); utime and stime are the 14th and 15th.
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// VmRSS in MB; 0 when the process is gone.
double rss_mb(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::string first_line_of(const std::string& path, const std::string& prefix = {}) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (prefix.empty() || line.rfind(prefix, 0) == 0) return line;
  }
  return {};
}

// The machine's busy and total processor time from /proc/stat, in clock ticks.
struct MachineTime {
  unsigned long long busy = 0, total = 0;
};
MachineTime machine_time() {
  std::istringstream fields(first_line_of("/proc/stat", "cpu "));
  std::string label;
  fields >> label;
  MachineTime t;
  unsigned long long value = 0;
  for (int i = 0; fields >> value; ++i) {
    t.total += value;
    if (i != 3 && i != 4) t.busy += value;  // idle and iowait
  }
  return t;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// One request on a fresh connection; the reply or none.
std::optional<ovrex::web::test::HttpReply> api(std::uint16_t port, const std::string& method, const std::string& target,
                                               const std::string& body = {}) {
  return ovrex::web::test::http(port, method, target, body);
}

bool api_ok(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body) {
  const auto reply = api(port, method, target, body);
  // 504: the main loop did not take the command within the API's wait; it stays queued and runs
  // later, which the waits for connected viewers below see.
  if (reply && reply->status == 504) {
    std::fprintf(stderr, "program_load_bench: %s %s answered 504 (queued, runs later)\n", method.c_str(),
                 target.c_str());
    return true;
  }
  if (!reply || reply->status != 200) {
    std::fprintf(stderr, "program_load_bench: %s %s %s -> %d %s\n", method.c_str(), target.c_str(), body.c_str(),
                 reply ? reply->status : 0, reply ? reply->body.c_str() : "(no reply)");
    return false;
  }
  return true;
}

nlohmann::json get_json(std::uint16_t port, const std::string& target) {
  const auto reply = api(port, "GET", target);
  if (!reply || reply->status != 200) return nullptr;
  return nlohmann::json::parse(reply->body, nullptr, false);
}
nlohmann::json status_of(std::uint16_t port) { return get_json(port, "/api/status"); }

// Polls `check` every 200 ms until it holds or `limit` passes.
template <class Check>
bool wait_for(Check check, std::chrono::seconds limit) {
  const auto until = SteadyClock::now() + limit;
  while (SteadyClock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return check();
}

// GET /api/status in a loop over one keep-alive connection, a pause between requests, as a
// control page that polls; round trips in ms.
class StatusPoller {
 public:
  StatusPoller(std::uint16_t port, int pause_ms) : port_(port), pause_ms_(pause_ms), thread_([this] { run(); }) {}
  ~StatusPoller() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> round_trips_ms() const {
    std::lock_guard lock(mutex_);
    return round_trips_;
  }
  int failures() const { return failures_; }

 private:
  void run() {
    std::unique_ptr<ovrex::web::test::Client> client;
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    while (!stop_) {
      if (!client || !client->connected()) client = std::make_unique<ovrex::web::test::Client>(port_);
      const auto start = SteadyClock::now();
      std::optional<ovrex::web::test::HttpReply> reply;
      if (client->send(request)) reply = client->read_reply(10s);
      const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
      if (reply && reply->status == 200) {
        std::lock_guard lock(mutex_);
        round_trips_.push_back(ms);
      } else {
        ++failures_;
        client.reset();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    }
  }

  std::uint16_t port_;
  int pause_ms_;
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0};
  mutable std::mutex mutex_;
  std::vector<double> round_trips_;  // under mutex_
  std::thread thread_;               // last: starts after the fields above exist
};

// One MJPEG client on /api/stream: reads everything and counts the pictures (part headers).
class StreamReader {
 public:
  explicit StreamReader(std::uint16_t port) : port_(port), thread_([this] { run(); }) {}
  ~StreamReader() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long pictures() const { return pictures_; }

 private:
  void run() {
    const int fd = ovrex::test::connect_loopback(port_);
    if (fd < 0) return;
    const std::string request = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string tail;
    std::vector<char> buffer(1 << 16);
    const std::string marker = "Content-Type: image/jpeg";
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      tail.append(buffer.data(), static_cast<std::size_t>(n));
      for (std::size_t at = tail.find(marker); at != std::string::npos; at = tail.find(marker, at + 1)) ++pictures_;
      // Keep only what could be the start of a marker cut by the read.
      if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size() + 1);
    }
    ::close(fd);
  }

  std::uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> pictures_{0};
  std::thread thread_;
};

struct Result {
  std::string name;
  std::string build;  // "this" or "before"
  int sources = 0;
  bool ok = false;
  double program_cores = 0;
  double rss_mean_mb = 0, rss_max_mb = 0;
  double output_fps = 0;
  long long output_dropped = -1;
  std::string output_line;
  double status_p50 = 0, status_p99 = 0, status_max = 0;
  std::size_t status_count = 0;
  int status_failures = 0;
  double stream_fps = 0;
  double source_fps = 0;  // source frames the program received a second, all together (its viewers' estimates)
  double senders_cores = 0;
  double receiver_cores = 0;
  double machine_busy = 0;  // share of the machine's processor time in use while sampling
  int connected = 0;
  std::string load_before, load_after;
};

Result run_case(const Case& c, const Options& options, const std::string& program_path, const std::string& build) {
  Result result;
  result.name = c.name;
  result.build = build;
  result.sources = options.sources;
  ovrex::test::TempDir tmp;
  const auto env = ovrex::test::base_env({{"HOME", (tmp / "home").string()},
                                          {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                          {"XDG_DATA_HOME", (tmp / "data").string()},
                                          {"NDI_LOOPBACK_DIR", (tmp / "ndi").string()},
                                          {"OVREX_NDI_RUNTIME", "loopback"},
                                          {"OVREX_WEB_BIND_ADDRESS", "127.0.0.1"}});
  fs::create_directories(tmp / "config/ovrex");
  const std::uint16_t port = ovrex::test::free_loopback_port();
  {
    auto db = ovrex::config::Database::open_at(tmp / "config/ovrex/quarn-ovrex.db");
    // One launchpad "Load" on the 4x4 layout, active; its boxes are filled through the API.
    bool prepared = db.ok() && db.value().set_setting("web_api_enabled", "true").ok() &&
                    db.value().set_setting("web_api_port", std::to_string(port)).ok();
    if (prepared) {
      auto cfg = ovrex::config::MultiviewerConfig::load(db.value());
      prepared = cfg.ok() && db.value().save_launchpad("Load", "4x4", {}).ok();
      if (prepared) {
        cfg.value().last_active_launchpad = "Load";
        prepared = db.value().save_config(cfg.value()).ok();
      }
    }
    if (!prepared) {
      std::fprintf(stderr, "program_load_bench: cannot prepare the profile\n");
      return result;
    }
  }

  std::vector<std::unique_ptr<ChildProcess>> senders;
  for (int i = 0; i < options.sources; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Load %02d", i + 1);
    ovrex::test::ProcessOptions o;
    o.args = {name, "--static", "--fps", std::to_string(c.source_fps), "--duration", "3600"};
    o.env = env;
    o.timeout = std::chrono::hours(2);
    senders.push_back(std::make_unique<ChildProcess>(NDI_TEST_SOURCE_EXE, o));
  }
  ovrex::test::ProcessOptions program_options;
  program_options.args = {"--headless"};
  program_options.env = env;
  for (const auto& [key, value] : options.program_env) program_options.env[key] = value;
  program_options.cwd = tmp.path();
  program_options.timeout = std::chrono::hours(2);
  ChildProcess program(program_path, program_options);

  nlohmann::json listed;
  const bool all_listed = wait_for(
      [&] {
        const auto reply = api(port, "GET", "/api/sources");
        if (!reply || reply->status != 200) return false;
        listed = nlohmann::json::parse(reply->body, nullptr, false);
        return listed.is_object() && listed["sources"].size() == static_cast<std::size_t>(options.sources);
      },
      60s);
  if (!all_listed) {
    std::fprintf(stderr, "program_load_bench: the program does not list the %d sources\n", options.sources);
    return result;
  }
  std::vector<std::string> names;
  for (const auto& source : listed["sources"]) names.push_back(source["name"].get<std::string>());
  std::sort(names.begin(), names.end());

  if (!api_ok(port, "POST", "/api/layout", R"({"name":"4x4"})")) return result;
  if (!api_ok(port, "PATCH", "/api/preferences", "{\"output_fps\":" + std::to_string(kOutputFps) + "}")) return result;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string index = std::to_string(i);
    if (!api_ok(port, "POST", "/api/viewers/" + index, nlohmann::json{{"source", names[i]}}.dump())) return result;
    if (!api_ok(port, "POST", "/api/viewers/" + index + "/bandwidth",
                c.proxy ? R"({"mode":"proxy"})" : R"({"mode":"full"})")) {
      return result;
    }
  }
  nlohmann::json status;
  wait_for(
      [&] {
        status = status_of(port);
        return status.is_object();
      },
      60s);
  if (!status.is_object() || !status["launchpad"].is_string() || status["launchpad"].get<std::string>().empty()) {
    std::fprintf(stderr, "program_load_bench: no active launchpad in %s\n", status.dump().c_str());
    return result;
  }
  const std::string launchpad = status["launchpad"];
  if (!api_ok(port, "POST", "/api/output", R"({"enabled":true})")) return result;
  if (!api_ok(port, "POST", "/api/launchpad/ndi", nlohmann::json{{"name", launchpad}, {"enabled", true}}.dump())) {
    return result;
  }
  wait_for(
      [&] {
        const nlohmann::json viewers = get_json(port, "/api/viewers");
        if (!viewers.is_object() || !viewers["viewers"].is_array()) return false;
        result.connected = 0;
        for (const auto& viewer : viewers["viewers"]) {
          if (viewer["connected"].is_boolean() && viewer["connected"].get<bool>()) ++result.connected;
        }
        return result.connected >= options.sources;
      },
      60s);
  const nlohmann::json snapshot = get_json(port, "/api/snapshot");
  const std::string output = (snapshot.is_object() && snapshot["output_name"].is_string()
                                  ? snapshot["output_name"].get<std::string>()
                                  : std::string("Quarn | Ovrex Multiviewer")) +
                             " - " + launchpad;

  // The other process that keeps every processor busy, from the warm-up on.
  std::unique_ptr<ChildProcess> load;
  if (c.load) {
    const std::optional<fs::path> stress = on_path("stress-ng");
    if (!stress) {
      std::fprintf(stderr, "program_load_bench: %s needs stress-ng (scripts/install-deps.sh installs it)\n",
                   c.name.c_str());
      return result;
    }
    ovrex::test::ProcessOptions o;
    o.args = {"--cpu", std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)), "--timeout",
              std::to_string(options.warmup + 3 * options.seconds + 60) + "s", "--quiet"};
    o.env = ovrex::test::base_env({});
    o.timeout = std::chrono::hours(2);
    load = std::make_unique<ChildProcess>(*stress, o);
  }
  StreamReader stream(port);
  std::this_thread::sleep_for(std::chrono::seconds(options.warmup));

  // The sampling window.
  ovrex::test::ProcessOptions receive;
  receive.args = {"--receive",  output, "--frames", std::to_string(kOutputFps * options.seconds), "--timeout",
                  std::to_string((3 * options.seconds + 30) * 1000)};
  receive.env = env;
  // The receiving process stands for another machine that records the output: it runs ahead of
  // the load where the system allows (`nice -n -10` only warns where it does not), so the rate
  // it counts is what the program sent, not what a starved receiver could take.
  receive.args.insert(receive.args.begin(), {"-n", "-10", NDI_TEST_SOURCE_EXE});
  ChildProcess receiver("/usr/bin/nice", receive);
  std::unique_ptr<ChildProcess> perf;
  if (!options.perf_dir.empty()) {
    fs::create_directories(options.perf_dir);
    ovrex::test::ProcessOptions o;
    o.args = {"record", "-g",     "-F", "499", "-p", std::to_string(program.pid()),
              "-o",     (fs::path(options.perf_dir) / (c.name + (build == "this" ? "" : "-" + build) + ".data")).string(),
              "--",     "sleep", std::to_string(options.seconds)};
    o.env = ovrex::test::base_env({});
    perf = std::make_unique<ChildProcess>("/usr/bin/perf", o);
  }
  result.load_before = first_line_of("/proc/loadavg");
  const long stream_before = stream.pictures();
  const auto sum_senders = [&] {
    double total = 0;
    for (const auto& s : senders) total += cpu_seconds(s->pid()).value_or(0);
    return total;
  };
  const double senders_before = sum_senders();
  const double receiver_before = cpu_seconds(receiver.pid()).value_or(0);
  // The receivers' frame rates as the viewers estimate them (from the receivers' frame counts).
  const auto received_fps = [&]() -> std::optional<double> {
    const nlohmann::json now = get_json(port, "/api/snapshot");
    if (!now.is_object() || !now["viewers"].is_array()) return std::nullopt;
    double total = 0;
    for (const auto& viewer : now["viewers"]) {
      if (viewer["estimated_fps"].is_number()) total += viewer["estimated_fps"].get<double>();
    }
    return total;
  };
  std::vector<double> received_rates;
  const std::optional<double> program_before = cpu_seconds(program.pid());
  const MachineTime machine_before = machine_time();
  const auto start = SteadyClock::now();
  StatusPoller poller(port, options.poll_ms);
  std::vector<double> rss;
  while (SteadyClock::now() - start < std::chrono::seconds(options.seconds)) {
    std::this_thread::sleep_for(500ms);
    rss.push_back(rss_mb(program.pid()));
    if (const auto fps = received_fps()) received_rates.push_back(*fps);
  }
  const std::optional<double> program_after = cpu_seconds(program.pid());
  const MachineTime machine_after = machine_time();
  const double receiver_after = cpu_seconds(receiver.pid()).value_or(receiver_before);
  const double senders_after = sum_senders();
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  poller.stop();
  const long stream_after = stream.pictures();
  result.load_after = first_line_of("/proc/loadavg");

  if (program_before && program_after) result.program_cores = (*program_after - *program_before) / elapsed;
  result.senders_cores = (senders_after - senders_before) / elapsed;
  result.receiver_cores = (receiver_after - receiver_before) / elapsed;
  if (machine_after.total > machine_before.total) {
    result.machine_busy = static_cast<double>(machine_after.busy - machine_before.busy) /
                          static_cast<double>(machine_after.total - machine_before.total);
  }
  result.stream_fps = static_cast<double>(stream_after - stream_before) / elapsed;
  if (!received_rates.empty()) {
    double sum = 0;
    for (double v : received_rates) sum += v;
    result.source_fps = sum / static_cast<double>(received_rates.size());
  }
  if (!rss.empty()) {
    double sum = 0;
    for (double v : rss) sum += v;
    result.rss_mean_mb = sum / static_cast<double>(rss.size());
    result.rss_max_mb = *std::max_element(rss.begin(), rss.end());
  }
  const std::vector<double> trips = poller.round_trips_ms();
  result.status_count = trips.size();
  result.status_failures = poller.failures();
  result.status_p50 = percentile(trips, 0.50);
  result.status_p99 = percentile(trips, 0.99);
  result.status_max = trips.empty() ? 0 : *std::max_element(trips.begin(), trips.end());

  if (perf) perf->wait(std::chrono::seconds(options.seconds + 60));
  const ovrex::test::ProcessResult received = receiver.wait(std::chrono::seconds(3 * options.seconds + 60));
  if (load) {
    // stress-ng ends its workers on SIGINT before it ends itself.
    load->signal(SIGINT);
    (void)load->wait(30s);
  }
  result.output_line = received.out.empty() ? received.err : received.out;
  while (!result.output_line.empty() && result.output_line.back() == '\n') result.output_line.pop_back();
  // "1920x1080 UYVY 59.98 fps 0 dropped 60/1 rate 19.9833 s apart (1200 frames from HOST (...))":
  // its first six words
  std::istringstream words(received.out);
  std::string size, fourcc, fps_word, dropped_word;
  double fps = 0;
  long long dropped = -1;
  if (words >> size >> fourcc >> fps >> fps_word >> dropped >> dropped_word && fps_word == "fps") {
    result.output_fps = fps;
    result.output_dropped = dropped;
  }
  result.ok = true;

  (void)api(port, "POST", "/api/shutdown");
  (void)program.wait(30s);
  for (auto& s : senders) s->signal(SIGTERM);
  for (auto& s : senders) (void)s->wait(30s);
  return result;
}

void print_results(const std::vector<Result>& results) {
  std::printf("\n%-13s %-6s %7s %7s %10s %9s %9s %11s %7s %7s %22s %8s %8s %8s %7s %8s %8s\n", "case", "build", "sources",
              "cores", "core/src", "RSS MB", "MB/src", "output fps", "dropped", "stream", "status p50/p99/max ms",
              "requests", "senders", "receiver", "machine", "src fps", "ms/frame");
  for (const Result& r : results) {
    if (!r.ok) {
      std::printf("%-13s %-6s %7d  (failed; see the lines above)\n", r.name.c_str(), r.build.c_str(), r.sources);
      continue;
    }
    char status[64];
    std::snprintf(status, sizeof status, "%.1f / %.1f / %.1f", r.status_p50, r.status_p99, r.status_max);
    std::printf("%-13s %-6s %7d %7.2f %10.3f %9.0f %9.1f %11.2f %7lld %7.1f %22s %8zu %8.2f %8.2f %6.0f%% %8.0f %8.2f\n",
                r.name.c_str(), r.build.c_str(), r.sources, r.program_cores, r.program_cores / r.sources,
                r.rss_max_mb, r.rss_max_mb / r.sources, r.output_fps, r.output_dropped, r.stream_fps, status,
                r.status_count, r.senders_cores, r.receiver_cores, 100.0 * r.machine_busy, r.source_fps,
                r.source_fps > 0 ? 1000.0 * r.program_cores / r.source_fps : 0.0);
  }
  std::printf("\n");
  for (const Result& r : results) {
    if (!r.ok) continue;
    std::printf("%s (%s): %d/%d viewers connected; RSS mean %.0f MB; status failures %d; load before %s, after %s\n",
                r.name.c_str(), r.build.c_str(), r.connected, r.sources, r.rss_mean_mb, r.status_failures,
                r.load_before.c_str(), r.load_after.c_str());
    std::printf("  program output as received: %s\n", r.output_line.c_str());
  }

  // Each loaded case's delivered rate beside the same case without the load, per build; and this
  // build's CPU per source against the earlier build's.
  const auto find = [&](const std::string& name, const std::string& build) -> const Result* {
    for (const Result& r : results) {
      if (r.ok && r.name == name && r.build == build) return &r;
    }
    return nullptr;
  };
  std::vector<std::string> groups;  // the cases without their load, in the order run
  for (const Result& r : results) {
    const std::string alone = unloaded_name(r.name);
    if (std::find(groups.begin(), groups.end(), alone) == groups.end()) groups.push_back(alone);
  }
  std::printf("\noutput fps delivered, alone / with every processor busy; CPU per source in cores, the same:\n");
  for (const std::string& alone : groups) {
    for (const char* build : {"this", "before"}) {
      const Result* a = find(alone, build);
      const Result* l = find(alone + "-load", build);
      if (!a && !l) continue;
      char fps_alone[32] = "-", fps_loaded[32] = "-", cpu_alone[32] = "-", cpu_loaded[32] = "-";
      if (a) std::snprintf(fps_alone, sizeof fps_alone, "%.2f", a->output_fps);
      if (l) std::snprintf(fps_loaded, sizeof fps_loaded, "%.2f", l->output_fps);
      if (a) std::snprintf(cpu_alone, sizeof cpu_alone, "%.3f", a->program_cores / a->sources);
      if (l) std::snprintf(cpu_loaded, sizeof cpu_loaded, "%.3f", l->program_cores / l->sources);
      std::printf("  %-8s %-6s %8s / %-8s   %s / %s\n", alone.c_str(), build, fps_alone, fps_loaded,
                  cpu_alone, cpu_loaded);
    }
    // The program's CPU for each source frame it received: what a source costs whatever
    // share of the machine the program got.
    for (const std::string& name : {alone, alone + "-load"}) {
      const Result* ours = find(name, "this");
      const Result* earlier = find(name, "before");
      if (!ours || !earlier || ours->source_fps <= 0 || earlier->source_fps <= 0) continue;
      const double ms_ours = 1000.0 * ours->program_cores / ours->source_fps;
      const double ms_earlier = 1000.0 * earlier->program_cores / earlier->source_fps;
      std::printf("  %-13s program CPU per source frame: %.2f ms against %.2f ms before (%+.0f %%)\n", name.c_str(),
                  ms_ours, ms_earlier, 100.0 * (ms_ours / ms_earlier - 1.0));
    }
  }
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    auto number = [&](int& out) {
      out = std::max(1, std::atoi(argv[++i]));
    };
    if (arg == "--sources" && has_value) {
      number(options.sources);
      options.sources = std::min(options.sources, 16);
    } else if (arg == "--seconds" && has_value) {
      number(options.seconds);
    } else if (arg == "--warmup" && has_value) {
      number(options.warmup);
    } else if (arg == "--poll-ms" && has_value) {
      number(options.poll_ms);
    } else if (arg == "--cases" && has_value) {
      options.cases = split(argv[++i], ',');
    } else if (arg == "--perf" && has_value) {
      options.perf_dir = argv[++i];
    } else if (arg == "--program" && has_value) {
      options.program = fs::absolute(argv[++i]).string();  // the program runs in a folder of its own
    } else if (arg == "--before" && has_value) {
      options.before = fs::absolute(argv[++i]).string();
    } else if (arg == "--env" && has_value && std::string(argv[i + 1]).find('=') != std::string::npos) {
      const std::string entry = argv[++i];
      options.program_env.emplace_back(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
    } else {
      std::fprintf(stderr,
                   "usage: program_load_bench [--sources 1..16] [--seconds S] [--warmup S] [--poll-ms MS] "
                   "[--cases full60,full30,proxy60,full60-load,proxy60-load] [--perf DIR] [--env KEY=VALUE]... "
                   "[--program PATH] [--before PATH]\n");
      return 2;
    }
  }
  std::vector<Case> cases;
  for (const std::string& name : options.cases) {
    auto c = case_named(name);
    if (!c) {
      std::fprintf(stderr, "program_load_bench: unknown case %s (full60, full30, proxy60, full60-load, proxy60-load)\n", name.c_str());
      return 2;
    }
    cases.push_back(*c);
  }
  std::string cpu = first_line_of("/proc/cpuinfo", "model name");
  if (const auto colon = cpu.find(": "); colon != std::string::npos) cpu = cpu.substr(colon + 2);
  std::printf("machine: %s, %ld processors; load %s\n", cpu.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN),
              first_line_of("/proc/loadavg").c_str());
  std::printf("%d sources of 1920x1080 UYVY (--static) -> 4x4 -> NDI program output %d fps, one MJPEG client, "
              "GET /api/status every %d ms; %d s warm-up, %d s sampled\n",
              options.sources, kOutputFps, options.poll_ms, options.warmup, options.seconds);
  std::fflush(stdout);
  std::vector<Result> results;
  std::vector<std::pair<std::string, std::string>> builds = {{"this", options.program}};
  if (!options.before.empty()) builds.emplace_back("before", options.before);
  for (const Case& c : cases) {
    for (const auto& [build, path] : builds) {
      std::printf("running %s (%s build)...\n", c.name.c_str(), build.c_str());
      std::fflush(stdout);
      // A child that cannot be started throws; catching it here unwinds the case, so the senders
      // already started are stopped and the temporary profile is removed.
      try {
        results.push_back(run_case(c, options, path, build));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "program_load_bench: %s\n", e.what());
        Result failed;
        failed.name = c.name;
        failed.build = build;
        failed.sources = options.sources;
        results.push_back(failed);
      }
    }
  }
  print_results(results);
  return 0;
}
