// The request head reader: any bytes end in a whole head, a refusal or a wait for more, the same
// whether they arrive at once or one by one, and a whole head is within its limit and names a
// target and a host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/request_head.h"

namespace {

using ovrex::web::detail::RequestHead;
using ovrex::web::detail::RequestHeadReader;

constexpr std::size_t kLimit = 512;

struct Outcome {
  std::size_t used = 0;
  std::size_t skipped = 0;
  RequestHeadReader reader{kLimit};
};

void check(bool holds) {
  if (!holds) std::abort();
}

bool same_head(const RequestHead& a, const RequestHead& b) {
  return a.method == b.method && a.target == b.target && a.authority == b.authority &&
         a.minor_version == b.minor_version && a.later_minor_at == b.later_minor_at && a.body == b.body &&
         a.size == b.size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Outcome whole;
  whole.used = whole.reader.feed(bytes);
  whole.skipped = whole.reader.take_skipped();
  Outcome trickled;
  for (char c : bytes) {
    trickled.used += trickled.reader.feed(std::string_view(&c, 1));
    trickled.skipped += trickled.reader.take_skipped();
  }
  check(whole.reader.whole() == trickled.reader.whole());
  check(whole.reader.refusal() == trickled.reader.refusal());
  check(!(whole.reader.whole() && whole.reader.refusal()));
  if (whole.reader.whole()) {
    const RequestHead& head = whole.reader.head();
    check(same_head(head, trickled.reader.head()));
    check(whole.used == trickled.used && whole.skipped == trickled.skipped);
    check(head.size <= kLimit && whole.skipped + head.size == whole.used);
    check(!head.method.empty() && !head.target.empty() && !head.authority.empty());
    check(head.minor_version == 0 || head.minor_version == 1);
    if (head.later_minor_at) check(bytes[whole.skipped + *head.later_minor_at] > '1');
  }
  return 0;
}
