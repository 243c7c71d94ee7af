// The rule of what a viewer is connected to, on plain values: its saved source's receiver, found
// by name where that source is listed now, or none.

#include "core/viewer_source_plan.h"

#include <gtest/gtest.h>

namespace ovrex::core {
namespace {

using Step = ViewerSourcePlan::Step;

// These slots all have a zero last-seen time; only URL, name and presence matter to the plan.
std::optional<SourceSlot> slot(const char* url, const char* name, bool present) {
  return SourceSlot{url, name, {}, present};
}

// The sources listed now: those of the present slots, in slot order.
std::vector<ndi::NdiSource> listed(const SourceSlots& slots) {
  // Keeps slot order but skips holes and absent slots, so a source's listed position can differ
  // from its slot index.
  std::vector<ndi::NdiSource> out;
  for (const auto& s : slots) {
    if (s && s->present) out.push_back(ndi::NdiSource{s->name, s->url});
  }
  return out;
}

// Builds a held receiver's key as the cases bind it: "url::" followed by the URL.
std::optional<std::string> key(const char* url) { return std::string("url::") + url; }

TEST(ViewerSourcePlan, AViewerHoldsItsSavedSourcesReceiverFoundByNameOrNothing) {
  struct Case {
    const char* what;
    SourceSlots slots;
    std::optional<std::string> saved;
    // A binding pairs a slot index with the held receiver's key, and either part may be empty. An
    // empty plan leaves the viewer as it is.
    ViewerBinding binding;
    // A Release plan names the absent slot that still carries the saved name, so the viewer can
    // wait on it, or no slot when none does. A similar name such as "Cam 2" never stands in.
    ViewerSourcePlan plan;
  };
  const std::optional<std::string> cam = "Cam";
  // A Connect step carries a slot index, not a listed position. With "old" absent and "new"
  // present, it names slot 1, though "new" is listed first. In these cases its third member is
  // true just when the held key is the URL of an absent slot with the saved name.
  const Case cases[] = {
      // Connected where it should be.
      {"on its source", {slot("a", "Cam", true)}, cam, {0, key("a")}, {}},
      {"on its source, which left and may come back there", {slot("a", "Cam", false)}, cam, {0, key("a")}, {}},
      {"waiting on the slot that keeps the name", {slot("a", "Cam", false)}, cam, {0, std::nullopt}, {}},
      {"nothing saved, nothing held", {slot("a", "Cam", true)}, std::nullopt, {}, {}},
      {"the saved source is nowhere and nothing is held", {slot("b", "Other", true)}, cam, {}, {}},
      // Connects.
      {"the saved source is listed and the viewer holds nothing", {slot("a", "Cam", true)}, cam, {}, {Step::Connect, 0u}},
      {"after a failed connection", {slot("a", "Cam", true)}, cam, {0, std::nullopt}, {Step::Connect, 0u}},
      {"another source's receiver (a launchpad switch) while its own is listed",
       {slot("a", "Cam", true), slot("c", "Cam C", true)}, cam, {1, key("c")}, {Step::Connect, 0u, false}},
      {"the source came back at another address",
       {slot("old", "Cam", false), slot("new", "Cam", true)}, cam, {0, key("old")}, {Step::Connect, 1u, true}},
      {"its slot expired into a hole and the source is back", {std::nullopt, slot("new", "Cam", true)}, cam,
       {0, key("old")}, {Step::Connect, 1u, false}},
      {"a later source took the expired slot and the source is back",
       {slot("other", "Other", true), slot("new", "Cam", true)}, cam, {0, key("old")}, {Step::Connect, 1u, false}},
      {"the slot is past the end of the trimmed table", {slot("new", "Cam", true)}, cam, {3, key("old")},
       {Step::Connect, 0u, false}},
      // Stays with the transport it was given.
      {"another transport of the name is listed: the viewer keeps its own",
       {slot("full", "Cam", true), slot("hx", "Cam", true)}, cam, {1, key("hx")}, {}},
      {"its transport's own address moved",
       {slot("full", "Cam", true), slot("hx-old", "Cam", false), slot("hx-new", "Cam", true)}, cam,
       {1, key("hx-old")}, {Step::Connect, 0u, true}},
      // Lets go.
      {"another source's receiver while its own is gone",
       {slot("a", "Cam", false), slot("c", "Cam C", true)}, cam, {1, key("c")}, {Step::Release, 0u}},
      {"another source's receiver while its own slot has expired", {slot("c", "Cam C", true)}, cam, {0, key("c")},
       {Step::Release, std::nullopt}},
      {"a receiver of the address another source took after the slot expired", {slot("c", "Other", true)}, cam,
       {0, key("old")}, {Step::Release, std::nullopt}},
      {"a similar name is not the saved one", {slot("a", "Cam", false), slot("b", "Cam 2", true)}, cam,
       {0, key("a")}, {}},
      {"bound to a slot another source took, holding nothing", {slot("c", "Cam C", true)}, cam, {0, std::nullopt},
       {Step::Release, std::nullopt}},
      {"nothing saved: what it holds goes", {slot("a", "Cam", true)}, std::nullopt, {0, key("a")},
       {Step::Release, std::nullopt}},
      {"an empty saved name is none", {slot("a", "", true)}, std::string(), {0, key("a")},
       {Step::Release, std::nullopt}},
  };
  // Each case derives its listed sources from its own slots, so the two always agree.
  for (const Case& c : cases) {
    EXPECT_EQ(plan_viewer_source(c.slots, listed(c.slots), c.saved, c.binding), c.plan)
        << c.what;
  }
}

TEST(ViewerSourcePlan, AViewerKeepsTheTransportItHoldsWhileThatIsListed) {
  // Two transports of one camera under one name; the HX one is told by the mark in its address.
  // Which one a connection takes is the transport preference's (the connection's own choice).
  const SourceSlots slots = {slot("full:1", "Cam", true), slot("hx2:2", "Cam", true)};
  // Both slots are listed under "Cam", so the held key, not the name, decides which one the viewer
  // keeps.
  const std::vector<ndi::NdiSource> sources = listed(slots);
  const std::optional<std::string> cam = "Cam";
  EXPECT_EQ(plan_viewer_source(slots, sources, cam, {0, key("full:1")}), ViewerSourcePlan{});
  EXPECT_EQ(plan_viewer_source(slots, sources, cam, {0, key("hx2:2")}), ViewerSourcePlan{})
      << "a preference set since the connection waits for the next one";
  // With nothing held, the plan connects to the first present slot of the name, index 0, with the
  // third member false.
  EXPECT_EQ(plan_viewer_source(slots, sources, cam, {0, std::nullopt}), (ViewerSourcePlan{Step::Connect, 0u, false}))
      << "a viewer let go for a reconnection connects again";
  const SourceSlots hx_gone = {slot("full:1", "Cam", true), slot("hx2:2", "Cam", false)};
  // The held HX slot is now absent, so the plan moves to the listed slot of the name with the
  // third member true.
  EXPECT_EQ(plan_viewer_source(hx_gone, listed(hx_gone), cam, {0, key("hx2:2")}),
            (ViewerSourcePlan{Step::Connect, 0u, true}))
      << "a transport no longer listed is left for the source as listed now";
  const SourceSlots other = {slot("full:1", "Cam", true), slot("x:3", "Other", true)};
  // Slot 0 carries "Cam" while the held key belongs to a slot named "Other", so the plan connects
  // to slot 0 instead of keeping that receiver.
  EXPECT_EQ(plan_viewer_source(other, listed(other), cam, {0, key("x:3")}), (ViewerSourcePlan{Step::Connect, 0u, false}))
      << "a receiver of another name on the bound slot is never kept";
}

}  // namespace
}  // namespace ovrex::core
