// Whatever stands in the rendezvous directory under an entry's name — a FIFO, a link to a device,
// a directory, a huge file, numbers out of range — publishing and finders go on without it.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "loopback_fixture.h"

namespace ndi_runtime_test {
namespace {

namespace fs = std::filesystem;

class RendezvousEntries : public LoopbackTest {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(rendezvous() / name) << text;
  }
};

TEST_F(RendezvousEntries, EntriesThatAreNotSmallRegularFilesOrHoldBadNumbersAreIgnored) {
  fs::create_directories(rendezvous());
  ASSERT_EQ(::mkfifo((rendezvous() / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", rendezvous() / "zero.json");
  fs::create_directory(rendezvous() / "folder.json");
  {
    // 400 MB without using the disk: a sparse file.
    std::ofstream huge(rendezvous() / "huge.json");
    huge << "{\"name\":\"HOST (Huge)\",\"url\":\"127.0.0.1:1\",\"pid\":" << ::getpid() << ",\"x\":\"";
  }
  fs::resize_file(rendezvous() / "huge.json", 400u << 20);
  const std::string self = std::to_string(::getpid());
  write("big-pid.json", R"j({"name":"HOST (A)","url":"127.0.0.1:1","pid":1e300})j");
  write("negative-pid.json", R"j({"name":"HOST (B)","url":"127.0.0.1:2","pid":-1})j");
  write("wide-pid.json", R"j({"name":"HOST (C)","url":"127.0.0.1:3","pid":1099511627776})j");
  write("text-pid.json", R"j({"name":"HOST (D)","url":"127.0.0.1:4","pid":")j" + self + R"j("})j");
  write("number-name.json", R"j({"name":7,"url":"127.0.0.1:5","pid":)j" + self + "}");
  write("fine.json", R"j({"name":"HOST (Fine)","url":"127.0.0.1:6","pid":)j" + self + "}");

  auto sender = make_sender("Published");
  ASSERT_TRUE(sender) << "publishing goes on";
  const NDIlib_source_t* own = NDIlib_send_get_source_name(sender.get());
  auto finder = make_finder();
  ASSERT_TRUE(NDIlib_find_wait_for_sources(finder.get(), kHangMs));
  EXPECT_EQ(sources(finder.get()),
            (std::vector<SourceInfo>{{"HOST (Fine)", "127.0.0.1:6"}, {own->name, own->url}}));
  EXPECT_TRUE(fs::exists(rendezvous() / "fifo.json")) << "what is not an entry is left alone";
}

}  // namespace
}  // namespace ndi_runtime_test
