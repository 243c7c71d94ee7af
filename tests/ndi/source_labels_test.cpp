// The host of a source URL and the label of a group of sources on one host.

#include "ndi/source_labels.h"

#include <gtest/gtest.h>

namespace ovrex::ndi {
namespace {

TEST(SourceHost, TakesTheHostOutOfTheUrl) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"192.168.1.20:5961", "192.168.1.20"},
      {"ndi://Studio-PC.Local:5961/path", "studio-pc.local"},
      {"[fe80::1]:5961", "fe80::1"},
      {"[fe80::1]", "fe80::1"},
      {"fe80::1", "fe80:"},
      {"", ""},
      {"host?key=a:b", "host"},
      {"host#frag:1", "host"},
      {"]:5961", ""},
      {"HOST", "host"},
      {"ÄBC:1", "Äbc"},  // only ASCII letters are lowered
  };
  for (const auto& c : cases) EXPECT_EQ(source_host(c.url), c.host) << c.url;
}

TEST(SourceGroupLabel, CommonMachinePartMakesTheLongForm) {
  struct Case {
    std::vector<std::string> names;
    uint64_t count;
    const char* label;
  };
  const Case cases[] = {
      {{"STUDIO-PC (Camera 1)", "STUDIO-PC (Camera 2)"}, 2, "192.168.1.20 — STUDIO-PC (2)"},
      {{"STUDIO-PC (Camera 1)", "EDIT-PC (Camera 2)"}, 2, "192.168.1.20 (2)"},
      {{"STUDIO-PC"}, 1, "192.168.1.20 (1)"},                        // no "(": short form
      {{" STUDIO [A]"}, 1, "192.168.1.20 —  STUDIO [A] (1)"},      // "[" alone: untrimmed whole name
      {{"(Camera 1)"}, 1, "192.168.1.20 (1)"},                       // empty prefix
      {{"\u00a0STUDIO\u3000(Cam)"}, 1, "192.168.1.20 — STUDIO (1)"},  // Unicode white space trimmed
      {{"PC(Cam 1)", "PC (Cam 2)"}, 2, "192.168.1.20 — PC (2)"},
      {{"STUDIO-PC (Camera 1)"}, 7, "192.168.1.20 — STUDIO-PC (7)"},  // the count passed in is printed
      {{}, 0, "192.168.1.20 (0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_group_label("192.168.1.20", c.names, c.count), c.label) << (c.names.empty() ? "" : c.names[0]);
  }
}

}  // namespace
}  // namespace ovrex::ndi
