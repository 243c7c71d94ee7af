// Checks and installations against a local HTTPS server (127.0.0.1) with a certificate authority
// made for the test, and packages signed at test time with the minisign tool.
#include <httplib.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "framework/update/install.h"
#include "framework/update/install_manifest.h"
#include "framework/update/update_manager.h"
#include "framework/update/updater.h"
#include "support/temp_dir.h"
#include "support/update_test_kit.h"
#include "support/wait.h"

namespace ovrex::framework::update {
namespace {
namespace fs = std::filesystem;

using test::base64;
using test::read_bytes;

// Wraps run_tool in an assertion inside a void function; a failure returns only from this helper,
// so the caller carries on.
void run(const std::string& program, std::vector<std::string> args, const fs::path& cwd) {
  ASSERT_TRUE(test::run_tool(program, std::move(args), cwd));
}

// Polls the manager while its state is `state`, for at most the hang time-out; false when it
// never left it.
bool poll_while(UpdateManager& m, UpdateState state) {
  // Each round polls, so the manager drains its channels and can leave the state.
  return test::eventually([&] {
    m.poll();
    return m.status.state != state;
  });
}

// Keys, certificates, packages and the server, made once for the whole suite.
class UpdateService : public ::testing::Test {
 protected:
  // Builds the shared fixtures once; the raw pointers in the static members live until
  // TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    const fs::path d = dir_->path();
    // Certificate authority and a server certificate for 127.0.0.1; signing keys: the trusted
    // one and another.
    ASSERT_TRUE(test::make_test_certificates(d));
    // "k" is the trusted key that pubkey() returns by default; "other" signs a package the trusted
    // key must reject.
    ASSERT_TRUE(test::make_minisign_key(d, "k"));
    ASSERT_TRUE(test::make_minisign_key(d, "other"));
    // Packages.
    fs::create_directories(d / "pkg/share");
    test::write_text(d / "pkg/ovrex", "new program\n");
    ::chmod((d / "pkg/ovrex").c_str(), 0755);
    test::write_text(d / "pkg/share/readme.txt", "hello\n");
    // The only well-formed release archive: make_release_archive packs the folder with its
    // manifest.
    ASSERT_TRUE(test::make_release_archive(d, d / "pkg", "good.tar.gz"));
    // Not release archives: no manifest, and a file the manifest does not list.
    fs::create_directories(d / "bare");
    test::write_text(d / "bare/ovrex", "new program\n");
    // Packed without a manifest.
    run("/usr/bin/tar", {"-czf", "bare.tar.gz", "-C", "bare", "."}, d);
    fs::create_directories(d / "extra");
    test::write_text(d / "extra/ovrex", "new program\n");
    // The manifest is written before the stray file, so the stray file is in the archive but not
    // listed.
    test::write_install_manifest(d / "extra");
    test::write_text(d / "extra/stray.txt", "not listed\n");
    run("/usr/bin/tar", {"-czf", "extra.tar.gz", "-C", "extra", "."}, d);
    fs::create_directories(d / "deep/a");
    test::write_text(d / "evil", "evil\n");
    // -P keeps the leading "../../" in the entry name, so the archive holds a path that climbs out
    // of its folder.
    run("/usr/bin/tar", {"-czPf", "dotdot.tar.gz", "-C", (d / "deep/a").string(), "../../evil"}, d);
    // -P keeps the leading slash, so the entry is an absolute path.
    run("/usr/bin/tar", {"-czPf", "absolute.tar.gz", (d / "evil").string()}, d);
    fs::create_directories(d / "linkpkg");
    // The link itself goes into the archive, not the file it points to.
    fs::create_symlink("/etc/passwd", d / "linkpkg/passwd");
    run("/usr/bin/tar", {"-czf", "symlink.tar.gz", "-C", "linkpkg", "."}, d);
    // All six are signed by the trusted key with the same trusted comment, so only the installer's
    // own content checks tell them apart.
    for (const char* pkg : {"good", "dotdot", "absolute", "symlink", "bare", "extra"}) {
      ASSERT_TRUE(test::minisign_sign(d, "k", std::string(pkg) + ".tar.gz", "version:1.2.0 release"));
    }
    // The flag makes a legacy-format signature over the good archive.
    ASSERT_TRUE(test::minisign_sign(d, "k", "good.tar.gz", "version:1.2.0", "legacy.minisig", true));
    ASSERT_TRUE(test::minisign_sign(d, "other", "good.tar.gz", "version:1.2.0", "other.minisig"));
    // The right key and file, but a comment for another version; the rollback case expects the
    // verification to fail.
    ASSERT_TRUE(test::minisign_sign(d, "k", "good.tar.gz", "version:1.1.0", "old.minisig"));
    // A signature of empty content, next to the other test signatures.
    ASSERT_TRUE(test::minisign_sign(d, "k", "/dev/null", "version:1.2.0", "empty.minisig"));

    server_ = new httplib::SSLServer((d / "server.pem").c_str(), (d / "server.key").c_str());
    // Stalling answers hold a worker each until the suite ends.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Binds a free port on loopback only; the port is used to build every URL.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    auto& s = *server_;
    // One handler for every path dispatches on the path.
    s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        // Counts each request by path, so tests can tell whether an endpoint was contacted at all.
        ++requests_[req.path];
      }
      std::string path = req.path;
      if (path == "/none") {
        res.status = 204;
      } else if (path == "/fail") {
        res.status = 500;
      } else if (path.rfind("/release/", 0) == 0) {
        std::lock_guard lock(mutex_);
        // substr(9) drops "/release/"; a name never served gives an empty body, since operator[]
        // inserts an empty string.
        res.set_content(releases_[path.substr(9)], "application/json");
      } else if (path == "/missing") {
        res.status = 404;
      } else if (path == "/tampered") {
        std::string bytes = read_bytes(dir_->path() / "good.tar.gz");
        // Flips one bit in the middle: same length, but the signature no longer matches.
        bytes[bytes.size() / 2] ^= 0x01;
        res.set_content(bytes, "application/octet-stream");
      } else if (path == "/empty") {
        res.set_content("", "application/octet-stream");
      } else if (path == "/to-http") {
        // Redirects an https request to a plain-http address, which the downloader must not
        // follow.
        res.set_redirect("http://127.0.0.1:" + std::to_string(port_) + "/pkg/good.tar.gz");
      } else if (path.rfind("/chunked/", 0) == 0) {
        // substr(9) drops "/chunked/"; the shared_ptr keeps the bytes alive across the provider's
        // calls.
        auto bytes = std::make_shared<std::string>(read_bytes(dir_->path() / path.substr(9)));
        res.set_chunked_content_provider("application/octet-stream", [bytes](size_t offset, httplib::DataSink& sink) {
          // Sends 1000 bytes per call; at the end n is 0 and done() closes the chunked stream
          // without a length ever being announced.
          size_t n = std::min<size_t>(1000, bytes->size() - offset);
          if (n > 0) sink.write(bytes->data() + offset, n);
          if (offset + n >= bytes->size()) sink.done();
          return true;
        });
      } else if (path == "/stall") {
        // Takes the request and answers nothing.
        while (!slow_stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (path == "/trickle" || path == "/steady") {
        // "/trickle" sends 1 byte every 100 ms; "/steady" 2000 bytes, which passes the tests' minimum
        // speed but never ends. One of its writes holds 20 s of that minimum speed, so however late
        // a busy machine runs this server, the answer's length of time ends it, not its speed.
        const std::size_t step = path == "/trickle" ? 1 : 2000;
        // Each call sleeps 100 ms before writing, which gives the two rates described above.
        res.set_chunked_content_provider("application/json", [step](size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // The stop flag ends the stream, so the server's workers can finish when the suite
          // stops.
          if (slow_stop_) {
            sink.done();
            return true;
          }
          return sink.write(std::string(step, ' ').data(), step);
        });
      } else if (path == "/big-description") {
        // 2 MiB of notes, with the length announced up front because set_content sends it.
        res.set_content("{\"version\":\"9.0.0\",\"notes\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}",
                        "application/json");
      } else if (path == "/big-description-unannounced") {
        // The same 2 MiB, but chunked, so the client can learn the size only by counting what it
        // reads.
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
          const std::size_t size = 2 * 1024 * 1024;
          const std::size_t n = std::min<std::size_t>(64 * 1024, size - offset);
          // A failed write means the client hung up, and returning false ends the answer.
          if (n > 0 && !sink.write(std::string(n, ' ').data(), n)) return false;
          if (offset + n >= size) sink.done();
          return true;
        });
      } else if (path.rfind("/pkg/", 0) == 0) {
        // substr(5) drops "/pkg/" and serves the file of that name from the suite's folder.
        res.set_content(read_bytes(dir_->path() / path.substr(5)), "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
    // The server listens on its own thread; the wait below makes sure it runs before any test
    // sends a request.
    thread_ = new std::thread([] { server_->listen_after_bind(); });
    ASSERT_TRUE(test::eventually([] { return server_->is_running(); }));
  }

  static void TearDownTestSuite() {
    // Set before stop, so stalling and trickling handlers return and their workers can end.
    slow_stop_ = true;
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
    delete dir_;
  }

  static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  static fs::path path(const std::string& name) { return dir_->path() / name; }
  // The key is the base64 of the whole .pub file.
  static std::string pubkey(const char* file = "k.pub") { return base64(read_bytes(path(file))); }
  static std::string sig(const std::string& file) { return base64(read_bytes(path(file))); }
  // Reads under the lock; a path never requested counts as 0 because operator[] inserts it.
  static int requests(const std::string& p) {
    std::lock_guard lock(mutex_);
    return requests_[p];
  }
  static void serve_release(const std::string& name, const std::string& json) {
    std::lock_guard lock(mutex_);
    releases_[name] = json;
  }

  // A check configuration trusting the test key and the test authority, for an installed version
  // of 1.0.88.
  UpdaterConfig config(std::vector<std::string> endpoints) {
    UpdaterConfig c;
    c.endpoints = std::move(endpoints);
    c.pubkey = pubkey();
    c.current_version = "1.0.88";
    c.test_ca_file = path("ca.pem").string();
    return c;
  }

  // A minimum speed that slow servers fall below within seconds; the other bounds keep their
  // product values.
  static UpdateLimits short_limits() {
    UpdateLimits l;
    l.low_speed_bytes = 100;
    l.low_speed_time = std::chrono::seconds(2);
    return l;
  }

  // A package that trusts the test key and authority and installs into the given folder.
  UpdatePackage package(const std::string& location, const std::string& signature_file, const fs::path& install) {
    UpdatePackage p;
    p.download_url = location;
    p.signature = sig(signature_file);
    p.pubkey = pubkey();
    p.version = "1.2.0";
    p.test_ca_file = path("ca.pem").string();
    p.test_install_dir = install;
    return p;
  }

  struct Run {
    std::vector<InstallProgress> progress;
    Status outcome;
  };
  // Runs the installation on this thread, then drains the channel: every progress event must come
  // before the single finished event.
  Run install(const UpdatePackage& p) {
    auto [tx, rx] = make_channel<UpdateInstallEvent>();
    run_install(p, std::move(tx), nullptr);
    Run r;
    std::optional<UpdateInstallEvent> e;
    int finished = 0;
    // try_recv stops once the channel is empty, so the loop reads exactly what run_install sent.
    while (rx.try_recv(e) == ChannelPoll::Value) {
      if (auto* pr = std::get_if<InstallProgress>(&*e)) {
        EXPECT_EQ(finished, 0);
        r.progress.push_back(*pr);
      } else {
        ++finished;
        r.outcome = std::get<InstallFinished>(*e).outcome;
      }
    }
    EXPECT_EQ(finished, 1);
    return r;
  }

  // A release's installation in the test's work folder: the old program, a note and a folder of
  // its own, and the manifest listing them.
  fs::path installation() { return installation_in(work_.path()); }
  // Static so the lambdas in a case table can build an installation under a folder of their own.
  static fs::path installation_in(const fs::path& work) {
    fs::path d = work / "app";
    fs::create_directories(d / "olddir");
    test::write_text(d / "ovrex", "old program\n");
    test::write_text(d / "old.txt", "old\n");
    test::write_text(d / "olddir/data.txt", "old data\n");
    test::write_install_manifest(d);
    return d;
  }
  // Besides the old files, the parent folder must hold nothing but app and no escaped "evil" file
  // may exist.
  void expect_untouched(const fs::path& d) {
    EXPECT_EQ(test::read_text(d / "old.txt"), "old\n");
    EXPECT_EQ(test::read_text(d / "ovrex"), "old program\n");
    EXPECT_EQ(entries(d.parent_path()), std::vector<std::string>{"app"});
    EXPECT_FALSE(fs::exists(work_.path() / "evil"));
  }

  // The names in a folder, sorted.
  static std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Everything under `top`: each entry's type, mode, owner and content (or link target).
  static std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> out;
    struct stat st{};
    ::lstat(top.c_str(), &st);
    // lstat, so links are described rather than followed; st_mode carries the file type as well as
    // the permission bits.
    out["."] = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      ::lstat(e.path().c_str(), &st);
      std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
      if (S_ISREG(st.st_mode)) v += " " + read_bytes(e.path());
      if (S_ISLNK(st.st_mode)) v += " -> " + fs::read_symlink(e.path()).string();
      // Keys are paths relative to the top, so two snapshots of the same folder compare entry by
      // entry.
      out[e.path().lexically_relative(top).string()] = v;
    }
    return out;
  }

  // `extra` is pasted right after the version and must start with a comma; with ",\"notes\":\"x\""
  // the text reads {"version":"1.2.0","notes":"x","platforms":{...}}.
  static std::string release_json(const std::string& version, const std::string& location, const std::string& sigfile,
                                  const std::string& extra = "") {
    return "{\"version\":\"" + version + "\"" + extra + ",\"platforms\":{\"" + platform_key() + "\":{\"url\":\"" +
           location + "\",\"signature\":\"" + sig(sigfile) + "\"}}}";
  }

  // Each test gets its own work folder; the static members below are shared by the whole suite.
  test::TempDir work_;
  static inline test::TempDir* dir_ = nullptr;
  static inline httplib::SSLServer* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  static inline int port_ = 0;
  // Atomic because handler threads read it while TearDownTestSuite sets it.
  static inline std::atomic<bool> slow_stop_{false};
  // Guards requests_ and releases_, which handler threads and tests reach at once.
  static inline std::mutex mutex_;
  static inline std::map<std::string, int> requests_;
  static inline std::map<std::string, std::string> releases_;
};

// Notes lose their surrounding blanks and the publication date is reformatted the way
// format_publication_date does it.
TEST_F(UpdateService, CheckFindsNewerReleaseWithDateAndTrimmedNotes) {
  serve_release("newer", release_json("1.2.0", url("/pkg/good.tar.gz"), "good.tar.gz.minisig",
                                      ",\"notes\":\"  Faster tiles.\\n\",\"pub_date\":\"2025-03-01T09:30:00Z\""));
  auto result = run_check(config({url("/release/newer")}), nullptr);
  ASSERT_TRUE(std::holds_alternative<UpdateInfo>(result)) << std::get_if<std::string>(&result);
  const auto& info = std::get<UpdateInfo>(result);
  EXPECT_EQ(info.version, "1.2.0");
  EXPECT_EQ(info.published, "2025-03-01 9:30:00.0 +00:00:00");
  EXPECT_EQ(info.notes, "Faster tiles.");
  EXPECT_EQ(info.package.download_url, url("/pkg/good.tar.gz"));
}

TEST_F(UpdateService, CheckOutcomesPerEndpointAnswer) {
  serve_release("equal", release_json("1.0.88", url("/pkg/good.tar.gz"), "good.tar.gz.minisig"));
  serve_release("older", release_json("1.0.9", url("/pkg/good.tar.gz"), "good.tar.gz.minisig"));
  serve_release("pre", release_json("1.0.88-rc.1", url("/pkg/good.tar.gz"), "good.tar.gz.minisig"));
  serve_release("blank", release_json("1.0.89", url("/pkg/good.tar.gz"), "good.tar.gz.minisig", ",\"notes\":\" \\n\\t\""));
  serve_release("garbage", "not json");
  EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(run_check(config({url("/release/equal")}), nullptr)));
  EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(run_check(config({url("/release/older")}), nullptr)));
  // A pre-release of the installed version ranks below it, so it is not newer.
  EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(run_check(config({url("/release/pre")}), nullptr)));
  auto blank = run_check(config({url("/release/blank")}), nullptr);
  ASSERT_TRUE(std::holds_alternative<UpdateInfo>(blank));
  // Notes made only of blanks come out absent rather than empty, and a description without
  // pub_date gives no date.
  EXPECT_FALSE(std::get<UpdateInfo>(blank).notes.has_value());
  EXPECT_FALSE(std::get<UpdateInfo>(blank).published.has_value());
  // 500 then a release: the next endpoint is tried; an invalid description likewise.
  auto next = run_check(config({url("/fail"), url("/release/garbage"), url("/release/blank")}), nullptr);
  // The 500 and the non-JSON answer each move the check on to the next endpoint.
  EXPECT_TRUE(std::holds_alternative<UpdateInfo>(next));
  // 204 ends the check at once.
  int before = requests("/release/blank");
  auto none = run_check(config({url("/none"), url("/release/blank")}), nullptr);
  EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(none));
  // The count for the second endpoint did not grow, which proves the 204 stopped the check before
  // it was asked.
  EXPECT_EQ(requests("/release/blank"), before);
  // Nothing usable anywhere.
  auto failed = run_check(config({url("/fail")}), nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  // The failure text carries the status with its reason phrase.
  EXPECT_NE(std::get<std::string>(failed).find("500 Internal Server Error"), std::string::npos);
  // An empty endpoint list is an error, not a quiet "no newer release".
  EXPECT_TRUE(std::holds_alternative<std::string>(run_check(config({}), nullptr)));
}

TEST_F(UpdateService, CheckRefusesBadSettingsBeforeAnyRequest) {
  // The bad URL sits second, yet it stops the check before the valid first endpoint is ever
  // requested.
  int before = requests("/none");
  auto bad_url = run_check(config({url("/none"), "not a url"}), nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad_url));
  EXPECT_EQ(std::get<std::string>(bad_url).rfind("invalid update endpoint 'not a url': ", 0), 0u);
  auto c = config({url("/none")});
  // Only two parts, so the installed version itself is refused.
  c.current_version = "1.0";
  auto bad_version = run_check(c, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad_version));
  EXPECT_EQ(std::get<std::string>(bad_version).rfind("invalid current_version '1.0': ", 0), 0u);
  EXPECT_EQ(requests("/none"), before);
}

TEST_F(UpdateService, CheckTrustsOnlyTheGivenAuthorityAndHttps) {
  auto c = config({url("/none")});
  c.test_ca_file.clear();  // the system's authorities do not know the test server
  EXPECT_TRUE(std::holds_alternative<std::string>(run_check(c, nullptr)));
  std::string http = "http://127.0.0.1:" + std::to_string(port_) + "/none";
  // A plain-http endpoint fails even though the server would answer it.
  EXPECT_TRUE(std::holds_alternative<std::string>(run_check(config({http}), nullptr)));
}

// Runs once with an announced length and once chunked, so both ways of learning the size are
// covered.
TEST_F(UpdateService, InstallsVerifiedPackageWithProgressPhases) {
  for (const char* location : {"/pkg/good.tar.gz", "/chunked/good.tar.gz"}) {
    test::TempDir w;
    fs::path app = installation_in(w.path());
    ::chmod(app.c_str(), 0750);
    auto r = install(package(url(location), "good.tar.gz.minisig", app));
    ASSERT_TRUE(r.outcome.ok()) << location << ": " << r.outcome.error();
    EXPECT_EQ(test::read_text(app / "ovrex"), "new program\n");
    EXPECT_EQ(test::read_text(app / "share/readme.txt"), "hello\n");
    // The owner's execute bit comes from the archive's 0755.
    EXPECT_EQ(test::file_mode(app / "ovrex") & 0100, 0100u);
    // The old release's files and the folder they leave empty are gone; the new manifest lists
    // the new release.
    EXPECT_FALSE(fs::exists(app / "old.txt"));
    EXPECT_FALSE(fs::exists(app / "olddir"));
    // The installed manifest is the one from the new release.
    EXPECT_EQ(test::read_text(app / "ovrex-install-manifest.txt"), test::read_text(path("pkg/ovrex-install-manifest.txt")));
    EXPECT_EQ(entries(app), (std::vector<std::string>{"ovrex", "ovrex-install-manifest.txt", "share"}));
    // The installation folder keeps its 0750, and the new "share" folder takes the same mode.
    EXPECT_EQ(test::file_mode(app), 0750u);
    EXPECT_EQ(test::file_mode(app / "share"), 0750u);
    EXPECT_EQ(entries(w.path()), std::vector<std::string>{"app"});
    const auto size = fs::file_size(path("good.tar.gz"));
    // Phase 0 comes first; phase-1 events report the download; the last three are the final
    // phase-1 read, then phases 2 and 3.
    ASSERT_GE(r.progress.size(), 4u);
    EXPECT_EQ(r.progress.front().phase, 0);
    EXPECT_EQ(r.progress[r.progress.size() - 3].phase, 1);
    EXPECT_EQ(r.progress[r.progress.size() - 3].downloaded, size);  // the final empty read
    EXPECT_EQ(r.progress[r.progress.size() - 2].phase, 2);
    EXPECT_EQ(r.progress.back().phase, 3);
    EXPECT_EQ(r.progress.back().total, size);  // announced, or counted when not announced
    bool chunked = std::string(location).find("chunked") != std::string::npos;
    // The second event knows the total only when the server announced a length, which the chunked
    // answer does not.
    EXPECT_EQ(r.progress[1].total.has_value(), !chunked) << location;
  }
}

TEST_F(UpdateService, LegacySignaturesAreAccepted) {
  auto app = installation();
  auto r = install(package(url("/pkg/good.tar.gz"), "legacy.minisig", app));
  EXPECT_TRUE(r.outcome.ok()) << r.outcome.error();
}

// Each case must fail with the given text and leave the folder exactly as the snapshot recorded
// it, with no side folder left behind.
TEST_F(UpdateService, RefusalsLeaveTheInstallationUntouched) {
  struct Case {
    const char* name;
    std::string location;
    std::string sigfile;
    std::string pubkey;
    std::string expected;  // start of the failure text
  };
  std::vector<Case> cases = {
      {"404", url("/missing"), "good.tar.gz.minisig", "", "Download request failed with status: 404 Not Found"},
      {"empty body", url("/empty"), "good.tar.gz.minisig", "", "The signature verification failed"},
      {"another key", url("/pkg/good.tar.gz"), "other.minisig", "",
       "The signature was created with a different key than the one provided"},
      {"garbage key", url("/pkg/good.tar.gz"), "good.tar.gz.minisig", "bm90IGEga2V5", "Invalid encoding in minisign data"},
      {"tampered", url("/tampered"), "good.tar.gz.minisig", "", "The signature verification failed"},
      {"signature of another file", url("/pkg/good.tar.gz"), "dotdot.tar.gz.minisig", "", "The signature verification failed"},
      {"rollback", url("/pkg/good.tar.gz"), "old.minisig", "", "The signature verification failed"},
      {"dot-dot entry", url("/pkg/dotdot.tar.gz"), "dotdot.tar.gz.minisig", "",
       "The update package holds a path leading out of its folder"},
      {"absolute entry", url("/pkg/absolute.tar.gz"), "absolute.tar.gz.minisig", "",
       "The update package holds an absolute path"},
      {"link entry", url("/pkg/symlink.tar.gz"), "symlink.tar.gz.minisig", "", "The update package holds a link"},
      {"package without a manifest", url("/pkg/bare.tar.gz"), "bare.tar.gz.minisig", "",
       "The update package holds no ovrex-install-manifest.txt"},
      {"package with an unlisted file", url("/pkg/extra.tar.gz"), "extra.tar.gz.minisig", "",
       "The update package is not a release archive of quarn-ovrex: "},
      {"http location", "http://127.0.0.1:" + std::to_string(port_) + "/pkg/good.tar.gz", "good.tar.gz.minisig", "",
       "Refusing to fetch"},
      {"redirect to http", url("/to-http"), "good.tar.gz.minisig", "", "HTTPS request to"},
  };
  for (const auto& c : cases) {
    test::TempDir w;
    fs::path app = installation_in(w.path());
    const auto before = snapshot(app);
    auto p = package(c.location, c.sigfile, app);
    // An empty pubkey in the table keeps the trusted key; "garbage key" swaps in a value that is
    // not a valid key.
    if (!c.pubkey.empty()) p.pubkey = c.pubkey;
    auto r = install(p);
    ASSERT_FALSE(r.outcome.ok()) << c.name;
    // The expected text is a prefix of the error.
    EXPECT_EQ(r.outcome.error().rfind(c.expected, 0), 0u) << c.name << ": " << r.outcome.error();
    EXPECT_EQ(snapshot(app), before) << c.name;
    EXPECT_EQ(entries(w.path()), std::vector<std::string>{"app"}) << c.name;
    // A 404 fails before any download progress: only the phase-0 event is sent.
    if (c.name == std::string("404")) {
      ASSERT_EQ(r.progress.size(), 1u);
      EXPECT_EQ(r.progress[0].phase, 0);
    }
    // An empty body is fully "downloaded" at 0 bytes and fails in phase 2, the verification.
    if (c.name == std::string("empty body")) {
      ASSERT_EQ(r.progress.size(), 3u);
      EXPECT_EQ(r.progress[1].phase, 1);
      EXPECT_EQ(r.progress[1].downloaded, 0u);
      EXPECT_EQ(r.progress[2].phase, 2);
    }
  }
}

TEST_F(UpdateService, InstallIntoAFileFailsWithTheSystemMessage) {
  test::write_text(work_.path() / "notadir", "x");
  // The installation folder would lie beneath a regular file, so creating it fails with the
  // system's own message.
  auto r = install(package(url("/pkg/good.tar.gz"), "good.tar.gz.minisig", work_.path() / "notadir" / "app"));
  ASSERT_FALSE(r.outcome.ok());
  EXPECT_NE(r.outcome.error().find("Not a directory"), std::string::npos) << r.outcome.error();
}

// The whole flow through the manager with real workers: check, then install, each awaited by
// polling.
TEST_F(UpdateService, ManagerFindsDownloadsAndInstallsANewerRelease) {
  serve_release("flow", release_json("1.2.0", url("/pkg/good.tar.gz"), "good.tar.gz.minisig"));
  auto app = installation();
  auto c = config({url("/release/flow")});
  // The install folder set on the check configuration reaches the offered package.
  c.test_install_dir = app;
  UpdateManager m = make_update_manager(c);
  m.check_now();
  ASSERT_TRUE(poll_while(m, UpdateState::Checking));
  ASSERT_EQ(m.status.state, UpdateState::Available) << m.status.error;
  m.install_now();
  ASSERT_TRUE(poll_while(m, UpdateState::Installing));
  ASSERT_EQ(m.status.state, UpdateState::Installed) << m.status.error;
  EXPECT_EQ(test::read_text(app / "ovrex"), "new program\n");
}

TEST_F(UpdateService, EndpointsFromTheEnvironmentStillNeedTheProductsSignature) {
  serve_release("env", release_json("1.2.0", url("/pkg/good.tar.gz"), "good.tar.gz.minisig"));
  // A leading blank and a trailing comma, both dropped by the split.
  const std::string list = " " + url("/release/env") + " ,";
  // The product configuration carries the compiled-in key; the test authority is passed so the
  // connection itself succeeds.
  UpdaterConfig c = product_update_config(list.c_str(), path("ca.pem").c_str());
  EXPECT_EQ(c.endpoints, std::vector<std::string>{url("/release/env")});
  auto app = installation();
  c.test_install_dir = app;
  UpdateManager m = make_update_manager(c);
  int before = requests("/release/env");
  m.check_now();
  ASSERT_TRUE(poll_while(m, UpdateState::Checking));
  ASSERT_EQ(m.status.state, UpdateState::Available) << m.status.error;
  // The check asked the endpoint from the environment exactly once.
  EXPECT_EQ(requests("/release/env"), before + 1);
  // The test key signed the package, not the product's: nothing is installed.
  m.install_now();
  ASSERT_TRUE(poll_while(m, UpdateState::Installing));
  ASSERT_EQ(m.status.state, UpdateState::InstallFailed);
  EXPECT_EQ(m.status.error, "The signature was created with a different key than the one provided");
  expect_untouched(app);
}

// A listening socket on 127.0.0.1 whose connections the system accepts and nobody ever answers.
struct SilentListener {
  int fd = -1;
  int port = 0;
  // Never calls accept: the system completes connections into the backlog, but the secure
  // handshake never gets an answer. port stays 0 when any step fails, which the test asserts on.
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port = ntohs(addr.sin_port);
  }
  ~SilentListener() {
    if (fd >= 0) ::close(fd);
  }
};

// Each failing endpoint must end its check within its limit, and with a working endpoint after it
// the check must still find the release.
TEST_F(UpdateService, ChecksEndWhenAnEndpointStallsTricklesOrSendsTooMuch) {
  SilentListener silent;
  ASSERT_GT(silent.port, 0);
  serve_release("after-slow", release_json("1.2.0", url("/pkg/good.tar.gz"), "good.tar.gz.minisig"));
  struct Case {
    const char* name;
    std::string endpoint;
    std::string expected;  // part of the failure text
    // Defaults taken from UpdateLimits, so a case overrides only the bound it tests.
    std::chrono::milliseconds description_time = UpdateLimits{}.description_time;
    std::chrono::milliseconds connect = UpdateLimits{}.connect;
  };
  const std::vector<Case> cases = {
      {"never answers the handshake", "https://127.0.0.1:" + std::to_string(silent.port) + "/",
       "did not complete a secure connection within 5 s", UpdateLimits{}.description_time, std::chrono::milliseconds(5000)},
      {"takes the request and stalls", url("/stall"), "sent less than 100 bytes per second for 2 s"},
      {"trickles", url("/trickle"), "sent less than 100 bytes per second for 2 s"},
      {"never ends", url("/steady"), "the answer took longer than 3 s", std::chrono::milliseconds(3000)},
      {"2 MiB description", url("/big-description"), "the release description is larger than 1 MiB"},
      {"2 MiB description without a length", url("/big-description-unannounced"),
       "the release description is larger than 1 MiB"},
  };
  // Every check runs at once: alone, and followed by a working endpoint.
  std::vector<UpdateManager> alone, followed;
  for (const auto& c : cases) {
    auto one = config({c.endpoint});
    auto two = config({c.endpoint, url("/release/after-slow")});
    // short_limits makes the stall and trickle cases fail after 2 s instead of waiting out the
    // product's bound.
    one.limits = two.limits = short_limits();
    one.limits.description_time = two.limits.description_time = c.description_time;
    one.limits.connect = two.limits.connect = c.connect;
    alone.push_back(make_update_manager(one));
    followed.push_back(make_update_manager(two));
  }
  // Every check starts before any is polled, so the slow cases wait side by side and the test
  // takes about as long as the slowest one, not the sum.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    alone[i].check_now();
    followed[i].check_now();
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(poll_while(alone[i], UpdateState::Checking)) << cases[i].name;
    EXPECT_EQ(alone[i].status.state, UpdateState::CheckFailed) << cases[i].name;
    EXPECT_NE(alone[i].status.error.find(cases[i].expected), std::string::npos)
        << cases[i].name << ": " << alone[i].status.error;
    // After the failing endpoint, the second endpoint's release is found.
    ASSERT_TRUE(poll_while(followed[i], UpdateState::Checking)) << cases[i].name;
    EXPECT_EQ(followed[i].status.state, UpdateState::Available) << cases[i].name << ": " << followed[i].status.error;
    // Check Now is accepted again.
    alone[i].check_now();
    // The failed check released its receiver, so a new check starts at once.
    EXPECT_EQ(alone[i].status.state, UpdateState::Checking) << cases[i].name;
  }
}

TEST_F(UpdateService, DownloadsEndWhenTheServerStallsOrThePackageIsTooLarge) {
  struct Case {
    const char* name;
    std::string location;
    std::uint64_t cap;
    std::string expected;  // part of the failure text
  };
  // The product's download cap, pinned below at 256 MiB.
  const std::uint64_t product_cap = UpdateLimits{}.package_bytes;
  const std::vector<Case> cases = {
      {"stalls", url("/stall"), product_cap, "sent less than 100 bytes per second for 2 s"},
      {"trickles", url("/trickle"), product_cap, "sent less than 100 bytes per second for 2 s"},
      {"announced over the cap", url("/pkg/good.tar.gz"), 100,
       "The update package is larger than 100 bytes, the most an update may download"},
      {"grows over the cap", url("/chunked/good.tar.gz"), 100,
       "The update package is larger than 100 bytes, the most an update may download"},
  };
  EXPECT_EQ(product_cap, 256u * 1024 * 1024);
  for (const auto& c : cases) {
    auto app = installation();
    // No endpoints are needed: the status is set to Available directly below, skipping the check.
    UpdateManager m = make_update_manager(config({}));
    UpdateInfo info;
    info.version = "1.2.0";
    info.package = package(c.location, "good.tar.gz.minisig", app);
    // The limits travel with the package, so the download is bounded by them and not by the
    // manager's configuration.
    info.package.limits = short_limits();
    info.package.limits.package_bytes = c.cap;
    m.status = UpdateStatus::available(info);
    m.install_now();
    ASSERT_TRUE(poll_while(m, UpdateState::Installing)) << c.name;
    EXPECT_EQ(m.status.state, UpdateState::InstallFailed) << c.name;
    EXPECT_NE(m.status.error.find(c.expected), std::string::npos) << c.name << ": " << m.status.error;
    expect_untouched(app);
  }
}

// Each case builds a folder the installer must refuse before downloading anything; the message
// names the reason and ends with a hint to install by hand.
TEST_F(UpdateService, FolderThatAReleaseDidNotMarkIsNeverTouched) {
  const std::string location = url("/pkg/good.tar.gz");
  struct Case {
    const char* name;
    std::function<void(const fs::path& app)> make;
    std::string reason;  // part of the failure text
  };
  const std::vector<Case> cases = {
      {"a folder of programs without the mark",
       [](const fs::path& app) {
         fs::create_directories(app);
         test::write_text(app / "ovrex", "old program\n");
         test::write_text(app / "other-tool", "someone else's program\n");
       },
       "holds no ovrex-install-manifest.txt, so it was not installed from a release archive"},
      {"an unrelated file beside the release",
       [](const fs::path& app) {
         // installation_in builds "app" under the given parent, so it lands exactly at `app`.
         installation_in(app.parent_path());
         test::write_text(app / "notes.txt", "mine\n");
       },
       "notes.txt' was not installed by the release"},
      {"an unrelated folder beside the release",
       [](const fs::path& app) {
         installation_in(app.parent_path());
         fs::create_directories(app / "olddir/cache");
       },
       "olddir/cache' was not installed by the release"},
      {"another program's manifest",
       [](const fs::path& app) {
         fs::create_directories(app);
         test::write_text(app / "ovrex", "old program\n");
         test::write_install_manifest(app, "other-tool");
       },
       "belongs to the program 'other-tool', not 'quarn-ovrex'"},
      {"a manifest that is not one",
       [](const fs::path& app) {
         fs::create_directories(app);
         test::write_text(app / "ovrex-install-manifest.txt", "hello\n");
       },
       "is not an installation manifest: line 1: "},
      {"a listed file replaced by a link",
       [](const fs::path& app) {
         installation_in(app.parent_path());
         fs::remove(app / "old.txt");
         // The name stays listed in the manifest, but the entry is now a link.
         fs::create_symlink("/etc/passwd", app / "old.txt");
       },
       "old.txt' is listed in the manifest but is not a plain file"},
  };
  for (const auto& c : cases) {
    test::TempDir w;
    const fs::path app = w.path() / "app";
    c.make(app);
    const auto before = snapshot(app);
    const int downloads = requests("/pkg/good.tar.gz");
    auto r = install(package(location, "good.tar.gz.minisig", app));
    ASSERT_FALSE(r.outcome.ok()) << c.name;
    const std::string& text = r.outcome.error();
    EXPECT_EQ(text.rfind("This installation cannot update itself: ", 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
    const std::string hint = ". Download the release from " + location + " and install it by hand.";
    // min keeps the start position at 0 or more when the text is shorter than the hint, so substr
    // cannot throw.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), hint.size())), hint) << c.name;
    // The package URL's count did not grow, so the refusal came before the download.
    EXPECT_EQ(requests("/pkg/good.tar.gz"), downloads) << c.name << ": nothing is downloaded";
    EXPECT_EQ(snapshot(app), before) << c.name;
    EXPECT_EQ(entries(w.path()), std::vector<std::string>{"app"}) << c.name;
    // The installer itself refuses such a folder too, before anything moves.
    Status direct = install_archive(read_bytes(path("good.tar.gz")), app);
    ASSERT_FALSE(direct.ok()) << c.name;
    // The installer's own refusal carries the NotUpdatable code, not just a message.
    EXPECT_EQ(direct.error_code<InstallError>(), InstallError::NotUpdatable) << c.name;
    EXPECT_EQ(snapshot(app), before) << c.name;
    EXPECT_EQ(entries(w.path()), std::vector<std::string>{"app"}) << c.name;
  }
}

TEST_F(UpdateService, FailedMoveRollsEveryFileBackAndSideFoldersMatchTheInstallation) {
  auto app = installation();
  ::chmod(app.c_str(), 0750);
  // Ownership can be set and checked only as root; otherwise just the modes are checked.
  const bool root = ::geteuid() == 0;
  if (root) {
    // Gives the installation owner and group ids that differ from the test's own, so the checks
    // below show they were copied.
    ASSERT_EQ(::chown(app.c_str(), 4321, 4322), 0);
  }
  const auto before = snapshot(app);
  int moves = 0;
  std::vector<std::string> side_folders;
  InstallHooks hooks;
  // Called before each file moves into the installation; the first call inspects the side folders
  // and lets that move happen, the second refuses and forces a rollback of the first.
  hooks.before_move = [&](const fs::path& from, const fs::path& to) -> Status {
    EXPECT_EQ(to.parent_path().string().rfind(app.string(), 0), 0u);
    if (++moves == 1) {
      // The staging and the keeping folders sit beside the installation with its mode and owner.
      for (const auto& name : entries(work_.path())) {
        if (name == "app") continue;
        side_folders.push_back(name);
        const fs::path side = work_.path() / name;
        EXPECT_EQ(test::file_mode(side), 0750u) << name;
        struct stat st{};
        EXPECT_EQ(::stat(side.c_str(), &st), 0);
        if (root) {
          EXPECT_EQ(st.st_uid, 4321u) << name;
          EXPECT_EQ(st.st_gid, 4322u) << name;
        }
      }
      struct stat st{};
      // `from` is a staged new file, checked for the installation's owner.
      EXPECT_EQ(::stat(from.c_str(), &st), 0);
      if (root) {
        EXPECT_EQ(st.st_uid, 4321u) << "the new files belong to the installation's owner";
      }
      return Status::success();
    }
    return make_error("refused by the test");
  };
  Status r = install_archive(read_bytes(path("good.tar.gz")), app, hooks);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "refused by the test");
  // The refusal at the second move stopped the installation there.
  EXPECT_EQ(moves, 2);
  ASSERT_EQ(side_folders.size(), 2u);
  // entries() sorts the names, so the keeping folder ("previous") comes before the staging folder.
  EXPECT_EQ(side_folders[0].rfind("app.update-previous-", 0), 0u);
  EXPECT_EQ(side_folders[1].rfind("app.update-staging-", 0), 0u);
  EXPECT_EQ(snapshot(app), before);
  // After the rollback both side folders are gone.
  EXPECT_EQ(entries(work_.path()), std::vector<std::string>{"app"});
  // The same archive then installs.
  Status again = install_archive(read_bytes(path("good.tar.gz")), app);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(test::read_text(app / "ovrex"), "new program\n");
  EXPECT_EQ(entries(work_.path()), std::vector<std::string>{"app"});
}

TEST_F(UpdateService, FileThatAppearsDuringTheInstallationIsLeftAlone) {
  // The release's files move in sorted order, the manifest last: "ovrex" replaces an old file,
  // "share/readme.txt" is new.
  for (const std::string taken : {"share/readme.txt", "ovrex"}) {
    test::TempDir w;
    auto app = installation_in(w.path());
    InstallHooks hooks;
    hooks.before_move = [&](const fs::path&, const fs::path& to) -> Status {
      // Writes only when the move's target is the chosen path; every other move goes ahead.
      if (to == app / taken) test::write_text(to, "someone else's\n");
      return Status::success();
    };
    Status r = install_archive(read_bytes(path("good.tar.gz")), app, hooks);
    ASSERT_FALSE(r.ok()) << taken;
    const std::string appeared = "'" + (app / taken).string() + "' appeared during the installation; it was left alone";
    // The file that appeared is kept, and the old release's other files are restored.
    EXPECT_EQ(test::read_text(app / taken), "someone else's\n") << taken;
    EXPECT_EQ(test::read_text(app / "old.txt"), "old\n") << taken;
    EXPECT_EQ(test::read_text(app / "olddir/data.txt"), "old data\n") << taken;
    if (taken == "ovrex") {
      // The old program cannot go back over the newcomer: it stays in the keeping folder, and
      // the message says where.
      const auto names = entries(w.path());
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[1].rfind("app.update-previous-", 0), 0u);
      EXPECT_EQ(r.error(), appeared + "; the files that could not be put back are in '" + (w.path() / names[1]).string() + "'");
      EXPECT_EQ(test::read_text(w.path() / names[1] / "ovrex"), "old program\n");
    } else {
      EXPECT_EQ(r.error(), appeared);
      EXPECT_EQ(test::read_text(app / "ovrex"), "old program\n");
      EXPECT_EQ(entries(w.path()), std::vector<std::string>{"app"});
    }
  }
}

// Blank lines and "#" lines are skipped; the manifest's own name is left out of the file set and
// "./assets/a.png" becomes "assets/a.png".
TEST(InstallManifest, ParsesProgramAndFilesAndNamesTheBadLine) {
  auto m = parse_install_manifest("# made by the release\nprogram: quarn-ovrex\n\nfile: quarn-ovrex\nfile: ./assets/a.png\n"
                                  "file: ovrex-install-manifest.txt\n");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->program, "quarn-ovrex");
  EXPECT_EQ(m->files, (std::set<fs::path>{"quarn-ovrex", "assets/a.png"}));
  struct Case {
    const char* text;
    const char* error;
  };
  // Each bad text must fail with exactly this error, naming the offending line where there is one.
  for (const Case& c : std::vector<Case>{
           {"file: a\n", "it names no program"},
           {"program: a\nprogram: b\n", "line 2: the program is named twice"},
           {"program: a\nfile: ../x\n", "line 2: a path leading out of its folder: ../x"},
           {"program: a\nfile: /etc/passwd\n", "line 2: an absolute path: /etc/passwd"},
           {"program: a\nfile: a//b\n", "line 2: a malformed path: a//b"},
           {"program: a\nquarn-ovrex\n", "line 2: expected \"program: <name>\" or \"file: <path>\""},
       }) {
    auto bad = parse_install_manifest(c.text);
    ASSERT_FALSE(bad.ok()) << c.text;
    EXPECT_EQ(bad.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace ovrex::framework::update
