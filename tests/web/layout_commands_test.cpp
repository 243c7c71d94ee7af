// The layout commands over HTTP on a temporary database, the checks on boxes from the network,
// and the recording endpoints.

#include <gmock/gmock.h>

#include "config/multiviewer_config.h"
#include "web_engine_fixture.h"

namespace ovrex::web::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The whole reply of a successful command that returns nothing else. Tests compare entire bodies
// against it, so any extra member in a success reply fails them.
constexpr const char* kOk = R"({"ok":true})";

// One NDI box as the API sends it; `extra` adds members.
std::string ndi_box(double x, double y, double w, double h, int number, const std::string& extra = "") {
  // std::to_string writes doubles in fixed notation with six decimals, so 0.5 goes out as
  // "0.500000" and 1e30 as a long string of digits. `extra` is appended as it is, just before the
  // closing brace, so it must begin with a comma, as the logo and clock members below do.
  return R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"width":)" + std::to_string(w) +
         R"(,"height":)" + std::to_string(h) + R"(,"viewer_number":)" + std::to_string(number) + extra + "}";
}

// Wraps the given box objects in {"boxes":[...]}. An empty vector gives {"boxes":[]}.
std::string boxes_body(const std::vector<std::string>& boxes) {
  std::string body = R"({"boxes":[)";
  // A comma goes before every element but the first, because i is 0 only for the first.
  for (std::size_t i = 0; i < boxes.size(); ++i) body += (i ? "," : "") + boxes[i];
  return body + "]}";
}

// Three quarters of a 2x2 grid holding viewers 1 to 3, with the lower right quarter empty. Its
// count of three tells a stored copy apart from the four-viewer layout on screen.
std::string quad_body() {
  return boxes_body({ndi_box(0, 0, 0.5, 0.5, 1), ndi_box(0.5, 0, 0.5, 0.5, 2), ndi_box(0, 0.5, 0.5, 0.5, 3)});
}

class LayoutCommands : public WebEngineTest {
 protected:
  // The base fixture must finish its own setup before start(), so every test in this suite talks
  // to a running server.
  void SetUp() override {
    WebEngineTest::SetUp();
    start();
  }
  // Lists the custom layout names as the database loads them, in its order. The load result is
  // read with value() and not checked separately.
  std::vector<std::string> stored_names() {
    std::vector<std::string> names;
    for (const auto& layout : db().load_layouts().value()) names.push_back(layout.name);
    return names;
  }
};

TEST_F(LayoutCommands, CreateReplaceRenameDeleteRoundTrip) {
  // The name is trimmed of its surrounding spaces before it is stored and echoed back, so "  Show
  // " becomes "Show". A new layout made without a clone source starts with no boxes.
  EXPECT_EQ(call("POST", "/api/layouts/designer", R"({"name":"  Show  "})").body, R"({"name":"Show","ok":true})");
  ASSERT_TRUE(db().get_layout("Show").has_value());
  EXPECT_TRUE(db().get_layout("Show")->boxes.empty());

  // Replacing boxes updates the stored row, the running configuration's custom layouts and the
  // stored configuration. The viewers stay at four because the layout on screen is a different
  // one.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Show", quad_body()).body, kOk);
  EXPECT_EQ(db().get_layout("Show")->boxes.size(), 3u);
  EXPECT_EQ(app->viewers.size(), 4u) << "another layout is shown";
  ASSERT_EQ(app->config.custom_layouts.size(), 1u);
  EXPECT_EQ(db().load_config().value().custom_layouts.size(), 1u);

  // "rename" here is a fixed path segment, not a layout name. The new name is trimmed like a
  // created one, and the configuration entry follows it.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/rename", R"({"old_name":"Show","new_name":" Late Show "})").body,
            R"({"name":"Late Show","ok":true})");
  EXPECT_FALSE(db().get_layout("Show").has_value());
  EXPECT_EQ(db().get_layout("Late Show")->boxes.size(), 3u);
  EXPECT_EQ(app->config.custom_layouts.at(0).name, "Late Show");

  // Replacing the boxes of a layout nobody stored yet creates it.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Fresh", quad_body()).body, kOk);
  // The layout made by the replace above can be deleted like any created one.
  EXPECT_EQ(db().get_layout("Fresh")->boxes.size(), 3u);
  EXPECT_EQ(call("DELETE", "/api/layouts/designer/Fresh").body, kOk);

  // The name in the path is percent-decoded, so %20 becomes the space in "Late Show".
  EXPECT_EQ(call("DELETE", "/api/layouts/designer/Late%20Show").body, kOk);
  EXPECT_TRUE(stored_names().empty());
  EXPECT_TRUE(app->config.custom_layouts.empty());
  // Deleting the same name a second time is refused with 400 and "Layout not found", so deletion
  // is not repeatable.
  const HttpReply again = call("DELETE", "/api/layouts/designer/Late%20Show");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, R"({"error":"Layout not found","ok":false})");
}

TEST_F(LayoutCommands, LayoutNamedRenameIsSavedAndReadBack) {
  // A layout literally named "rename" has the same path as the rename command.
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"rename"})").status, 200);
  // A body carrying boxes on that path replaces the boxes of the layout named "rename". The body
  // decides whether the request is a rename or a replace.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/rename", quad_body()).body, kOk);
  ASSERT_TRUE(db().get_layout("rename").has_value());
  EXPECT_EQ(db().get_layout("rename")->boxes.size(), 3u);
  // The designer list shows the layout under its literal name.
  const HttpReply listed = call("GET", "/api/layouts/designer");
  EXPECT_THAT(listed.body, HasSubstr(R"("name":"rename")"));
  // A rename body on the same path still renames.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/rename", R"({"old_name":"rename","new_name":"Wall"})").body,
            R"({"name":"Wall","ok":true})");
  EXPECT_EQ(db().get_layout("Wall")->boxes.size(), 3u);
  EXPECT_THAT(stored_names(), ::testing::ElementsAre("Wall"));
}

TEST_F(LayoutCommands, CloneCopiesAnyLayoutAndAnUnknownSourceGivesAnEmptyLayout) {
  // Cloning a built-in copies exactly the boxes that resolve_layout_by_name gives for it.
  EXPECT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Copy","clone_from":"3x3"})").body,
            R"({"name":"Copy","ok":true})");
  EXPECT_EQ(db().get_layout("Copy")->boxes, app->resolve_layout_by_name("3x3")->boxes);
  // An unknown clone source is not an error: the reply is 200 and the new layout has no boxes.
  EXPECT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Blank","clone_from":"Nothing"})").status, 200);
  EXPECT_TRUE(db().get_layout("Blank")->boxes.empty());

  // Each case breaks one rule. The body is not JSON; the name trims to empty; the name is a
  // built-in one; or the name is the custom "Copy" created above.
  const std::vector<std::pair<std::string, std::string>> refusals{
      {"not json", R"({"error":"Invalid JSON","ok":false})"},
      {R"({"name":"   "})", R"({"error":"Missing layout name","ok":false})"},
      {R"({"name":"2x2"})", R"({"error":"Cannot create a layout with a built-in name; choose a different name.","ok":false})"},
      {R"({"name":"Copy"})", R"({"error":"A layout with this name already exists","ok":false})"},
  };
  // The body is streamed with each failed expectation so the failing case can be identified.
  for (const auto& [body, answer] : refusals) {
    const HttpReply reply = call("POST", "/api/layouts/designer", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, answer) << body;
  }
}

TEST_F(LayoutCommands, BuiltInLayoutsAreProtected) {
  // Replacing a built-in's boxes is refused, and no custom row of that name is created.
  const HttpReply replace = call("PATCH", "/api/layouts/designer/2x2", quad_body());
  EXPECT_EQ(replace.status, 400);
  EXPECT_EQ(replace.body, R"({"error":"Built-in layouts are read-only. Clone to a custom layout first.","ok":false})");
  EXPECT_TRUE(stored_names().empty());
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Mine"})").status, 200);
  // Both directions get the same refusal: renaming a built-in away, and renaming a custom layout
  // onto a built-in name.
  for (const char* body : {R"({"old_name":"2x2","new_name":"Other"})", R"({"old_name":"Mine","new_name":"3x3"})"}) {
    const HttpReply rename = call("PATCH", "/api/layouts/designer/rename", body);
    EXPECT_EQ(rename.status, 400);
    EXPECT_EQ(rename.body, R"({"error":"Cannot rename built-in layout names","ok":false})");
  }
  // Deleting a built-in is answered as if no layout of that name existed.
  const HttpReply remove = call("DELETE", "/api/layouts/designer/2x2");
  EXPECT_EQ(remove.status, 400);
  EXPECT_EQ(remove.body, R"({"error":"Layout not found","ok":false})");
}

TEST_F(LayoutCommands, RenameRefusals) {
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"A"})").status, 200);
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"B"})").status, 200);
  // Each case holds a body, its status and its message. Only an unknown old_name gives 404; the
  // rest give 400. A new_name of " " counts as missing once trimmed.
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {R"({"new_name":"C"})", 400, "Missing old_name"},
      {R"({"old_name":"A","new_name":" "})", 400, "Missing new_name"},
      {R"({"old_name":"Z","new_name":"C"})", 404, "Layout not found"},
      {R"({"old_name":"A","new_name":"B"})", 400, "Target name already exists"},
  };
  for (const auto& [body, status, message] : cases) {
    const HttpReply reply = call("PATCH", "/api/layouts/designer/rename", body);
    EXPECT_EQ(reply.status, status) << body;
    EXPECT_EQ(reply.body, R"({"error":")" + message + R"(","ok":false})") << body;
  }
  // After every refusal, both layouts remain as created and in order.
  EXPECT_THAT(stored_names(), ::testing::ElementsAre("A", "B"));
}

TEST_F(LayoutCommands, ANameStoredInARowThatDoesNotReadIsTakenAndTheRowStaysAsItIs) {
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"A"})").status, 200);
  // Writes a row directly into the layouts table whose boxes text is not valid JSON.
  ASSERT_TRUE(db().exec("INSERT INTO layouts (name, boxes) VALUES ('Broken', '{broken')"));
  // Both creating and renaming onto that name must treat it as taken, even though the row cannot
  // be read. The created name is trimmed first.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"POST", "/api/layouts/designer", R"({"name":" Broken "})"},
      {"PATCH", "/api/layouts/designer/rename", R"({"old_name":"A","new_name":"Broken"})"},
  };
  for (const auto& [method, target, body] : cases) {
    const HttpReply reply = call(method, target, body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_THAT(reply.body, HasSubstr("already exists")) << body;
  }
  // The database handle is held in a named variable so that the statement below is prepared on an
  // object living to the end of the test.
  auto database = db();
  auto row = database.prepare("SELECT boxes FROM layouts WHERE name = 'Broken'");
  ASSERT_TRUE(row);
  // The row text is still exactly as inserted: neither refusal rewrote or removed it.
  ASSERT_EQ(row->step(), config::Statement::Step::Row);
  EXPECT_EQ(row->text(0), "{broken");
  // The unreadable row is left out of the loaded list rather than failing the load, so only "A"
  // appears.
  EXPECT_THAT(stored_names(), ::testing::ElementsAre("A"));
}

TEST_F(LayoutCommands, ActiveLayoutIsRebuiltReplacedRenamedAndDeleted) {
  // A clone of 2x2 is made active through /api/layout, so it shows four viewers.
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Live","clone_from":"2x2"})").status, 200);
  ASSERT_EQ(call("POST", "/api/layout", R"({"name":"Live"})").status, 200);
  ASSERT_EQ(app->viewers.size(), 4u);

  // New boxes under the name on screen: the viewers follow at once.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Live", quad_body()).body, kOk);
  EXPECT_EQ(app->viewers.size(), 3u);
  EXPECT_EQ(app->config.layout.name(), "Live");

  // Renaming the active layout renames it in both the running and the stored configuration, so the
  // active name keeps pointing at an existing layout.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/rename", R"({"old_name":"Live","new_name":"Air"})").status, 200);
  EXPECT_EQ(app->config.layout.name(), "Air");
  EXPECT_EQ(db().load_config().value().layout.name(), "Air");

  // Deleting the active layout falls back to the first of default_layouts(), and the viewer count
  // follows that layout's boxes.
  EXPECT_EQ(call("DELETE", "/api/layouts/designer/Air").body, kOk);
  const std::string first_builtin = app->default_layouts().front().name;
  EXPECT_EQ(app->config.layout.name(), first_builtin);
  EXPECT_EQ(app->viewers.size(), app->default_layouts().front().boxes.size());
}

TEST_F(LayoutCommands, DesignerListSortsCustomLayoutsByLowerCaseNameKeepingStoreOrderForTies) {
  // "Alpha" and "alpha" share the lower-case key "alpha", so they keep their creation order. Both
  // sort before "beta".
  for (const char* name : {"beta", "Alpha", "alpha"}) {
    ASSERT_EQ(call("POST", "/api/layouts/designer", std::string(R"({"name":")") + name + R"("})").status, 200);
  }
  const std::string body = call("GET", "/api/layouts/designer").body;
  // Built-in layouts come first, each with its boxes listed. active_layout is "2x2" because
  // nothing else was chosen.
  EXPECT_THAT(body, StartsWith(R"({"active_layout":"2x2","layouts":[{"boxes":[)"));
  const std::string custom = R"({"boxes":[],"custom":true,"name":")";
  // Inside each entry the members appear in key order: boxes, custom, name. The custom layouts
  // come after the built-ins.
  EXPECT_THAT(body, HasSubstr(custom + "Alpha\"}," + custom + "alpha\"}," + custom + "beta\"}]}"));
  EXPECT_THAT(body, HasSubstr(R"("custom":false,"name":"2x2"})"));
}

TEST_F(LayoutCommands, LayoutListCountsEveryBoxWidgetsIncluded) {
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Clocks"})").status, 200);
  // A clock widget has no viewer, so its viewer_number is 0.
  const std::string clock = R"({"x":0.8,"y":0.0,"width":0.2,"height":0.1,"viewer_number":0,"viewer_type":"Clock"})";
  ASSERT_EQ(call("PATCH", "/api/layouts/designer/Clocks",
                 boxes_body({ndi_box(0, 0, 0.4, 0.4, 1), ndi_box(0.4, 0, 0.4, 0.4, 2), ndi_box(0, 0.4, 0.4, 0.4, 3),
                             ndi_box(0.4, 0.4, 0.4, 0.4, 4), clock}))
                .body,
            kOk);
  // /api/layouts gives each layout a "viewers" count instead of its boxes.
  const std::string body = call("GET", "/api/layouts").body;
  EXPECT_THAT(body, StartsWith(R"({"layouts":[{"custom":false,)"));
  // The count is 5: four NDI boxes plus the clock.
  EXPECT_THAT(body, HasSubstr(R"({"custom":true,"name":"Clocks","viewers":5}]})"));
}

// The layout designer is another process writing the same database: the list answers what the
// database holds at each request, and a read that fails answers the failure, not an older list.
TEST_F(LayoutCommands, TheLayoutListIsWhatTheDatabaseHoldsAtEachRequest) {
  // Asks /api/layouts afresh on each call and collects the names of the entries marked custom, in
  // reply order.
  const auto custom_names = [&] {
    std::vector<std::string> names;
    const HttpReply reply = call("GET", "/api/layouts");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const nlohmann::json document = nlohmann::json::parse(reply.body);
    for (const auto& entry : document["layouts"]) {
      if (entry["custom"] == true) names.push_back(entry["name"]);
    }
    return names;
  };
  EXPECT_TRUE(custom_names().empty());
  // Writes through the database directly, with no call to the server. The next GET must still show
  // it.
  config::CustomLayout designed{"Designed", {core::test::box(0, 0, 1, 1, 1)}};
  ASSERT_TRUE(db().save_layout(designed));
  ASSERT_TRUE(db().save_layout(config::CustomLayout{"Second", {}}));
  EXPECT_EQ(custom_names(), (std::vector<std::string>{"Designed", "Second"}));
  ASSERT_TRUE(db().delete_layout("Designed"));
  EXPECT_EQ(custom_names(), (std::vector<std::string>{"Second"}));

  {
    // While the exclusive lock is held, the read fails. The reply is 500 with the database's own
    // message, not an earlier list.
    core::test::ExclusiveLock lock(*app);
    const HttpReply reply = call("GET", "/api/layouts");
    EXPECT_EQ(reply.status, 500);
    EXPECT_THAT(reply.body, StartsWith(R"({"error":"Failed to read layouts: database is locked)"));
  }
  // Once the lock is released, the list again matches the database.
  EXPECT_EQ(custom_names(), (std::vector<std::string>{"Second"}));
}

TEST_F(LayoutCommands, BoxesFromTheNetworkAreHeldToWhatTheDesignerCanMake) {
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Net"})").status, 200);
  std::vector<std::string> many;
  // 65 boxes, one more than the 64 allowed. Viewer numbers cycle through 1..32 via 1 + i % 32 (for
  // example, i = 32 gives 1), so only the count is wrong.
  for (int i = 0; i < 65; ++i) many.push_back(ndi_box(0, 0, 0.1, 0.1, 1 + i % 32));
  // The start of a logo box's members; each case appends the path value after it.
  const std::string logo = R"(,"viewer_type":"Logo","logo_path":)";
  // Each case breaks one rule. The rules cover the box count, x beyond 1.0, a negative width, a
  // right edge at 0.6 + 0.6 = 1.2, a huge width, and viewer numbers 0 and 33 on NDI boxes. They
  // also cover logo paths that climb, are absolute, are "..", hold a NUL or run to 256 characters,
  // a zone written like a path, and a missing viewer_number.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"65 boxes", boxes_body(many)},
      {"x beyond the edge", boxes_body({ndi_box(1.5, 0, 0.1, 0.1, 1)})},
      {"negative width", boxes_body({ndi_box(0.1, 0, -0.5, 0.1, 1)})},
      {"right edge beyond", boxes_body({ndi_box(0.6, 0, 0.6, 0.1, 1)})},
      {"huge", boxes_body({ndi_box(0, 0, 1e30, 0.1, 1)})},
      {"viewer 0", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0)})},
      {"viewer 33", boxes_body({ndi_box(0, 0, 0.5, 0.5, 33)})},
      {"logo path up", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0, logo + R"("../x.png")")})},
      {"logo absolute", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0, logo + R"("/etc/passwd")")})},
      {"logo dot dot", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0, logo + R"("..")")})},
      {"logo NUL", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0, logo + R"("a\u0000.png")")})},
      {"logo too long", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0, logo + "\"" + std::string(256, 'a') + "\"")})},
      {"zone as a path", boxes_body({ndi_box(0, 0, 0.5, 0.5, 0,
                                             R"(,"viewer_type":"Clock","timezone":"../../../etc/passwd")")})},
      {"no viewer number", R"({"boxes":[{"x":0,"y":0,"width":0.5,"height":0.5}]})"},
  };
  for (const auto& [what, body] : refused) {
    const HttpReply reply = call("PATCH", "/api/layouts/designer/Net", body);
    EXPECT_EQ(reply.status, 400) << what;
    EXPECT_THAT(reply.body, StartsWith(R"({"error":"Invalid boxes payload: )")) << what;
  }
  // After every refusal the layout still has no boxes, so each payload is checked before anything
  // is stored.
  EXPECT_TRUE(db().get_layout("Net")->boxes.empty()) << "nothing refused was stored";

  // "{}" parses but has no boxes member, while "{" does not parse at all. Neither gets the
  // "Invalid boxes payload" prefix.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Net", "{}").body, R"({"error":"Missing boxes","ok":false})");
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Net", "{").body, R"({"error":"Invalid JSON","ok":false})");

  // What the designer makes passes: 64 boxes, edges 0.001 beyond, a logo by file name, a zone.
  std::vector<std::string> full;
  // 62 ordinary boxes plus the two edge boxes below make 64, the most allowed.
  for (int i = 0; i < 62; ++i) full.push_back(ndi_box(0, 0, 0.1, 0.1, 1 + i % 32));
  // The left edge sits at -0.001 and the right edge at -0.001 + 1.001 = 1.0, so the box is 0.001
  // beyond on the left.
  full.push_back(ndi_box(-0.001, 0, 1.001, 0.1, 32));
  // The bottom edge is 0.5 + 0.501 = 1.001, which is 0.001 beyond.
  full.push_back(ndi_box(0, 0.5, 0.1, 0.501, 31));
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Net", boxes_body(full)).body, kOk);
  // A logo given by a plain file name containing a space passes, and so does a clock whose zone is
  // a region/city name.
  EXPECT_EQ(call("PATCH", "/api/layouts/designer/Net",
                 boxes_body({ndi_box(0, 0, 0.5, 0.5, 0, logo + R"("station logo.png")"),
                             ndi_box(0.5, 0, 0.5, 0.5, 0, R"(,"viewer_type":"Clock","timezone":"Europe/London")")}))
                .body,
            kOk);
  // The logo path is stored exactly as sent.
  EXPECT_EQ(db().get_layout("Net")->boxes.at(0).logo_path, "station logo.png");
}

// The boxes are read from the request's parsed body, so the reader's message names no place in
// the text, whatever line the fault stands on.
TEST_F(LayoutCommands, UnreadableBoxesAreNamedWithoutATextPosition) {
  ASSERT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Net"})").status, 200);
  // Each expected message is the reader's own wording. The second body spans several lines, so any
  // text position in the message would show up.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"boxes":[{"x":0,"y":0,"width":0.5,"height":0.5}]})", "missing field `viewer_number`"},
      {"{\n  \"boxes\": [\n    {\"x\": \"left\", \"y\": 0, \"width\": 0.5, \"height\": 0.5, \"viewer_number\": 1}\n  ]\n}",
       R"(invalid type: string \"left\", expected f32)"},
      {R"({"boxes":{"x":0}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [body, message] : cases) {
    const HttpReply reply = call("PATCH", "/api/layouts/designer/Net", body);
    EXPECT_EQ(reply.status, 400) << body;
    // The message sits inside a JSON string, which is why the quotes around "left" are written
    // escaped in the expected text.
    EXPECT_EQ(reply.body, R"({"error":"Invalid boxes payload: )" + message + R"(","ok":false})") << body;
  }
}

TEST_F(LayoutCommands, LocallyMadeLayoutsKeepTheirLogoPaths) {
  // Built directly in code, with an absolute logo path that the network checks above refuse.
  config::CustomLayout local{"Local", {}};
  config::ViewerBox logo;
  logo.width = 0.5;
  logo.height = 0.5;
  logo.viewer_type = config::ViewerType::Logo;
  logo.logo_path = "/srv/logos/ours.png";
  local.boxes.push_back(logo);
  // Saved through the engine's database member, so this box never passes through the HTTP payload
  // checks.
  ASSERT_TRUE(app->database.save_layout(local));
  EXPECT_EQ(call("POST", "/api/layouts/designer", R"({"name":"Copy","clone_from":"Local"})").status, 200);
  // Cloning copies the stored boxes as they are, and the absolute path survives.
  EXPECT_EQ(db().get_layout("Copy")->boxes.at(0).logo_path, "/srv/logos/ours.png");
}

TEST_F(LayoutCommands, RecordingIsNotPartOfThisProgram) {
  // Starting and stopping a recording both answer 501 with the same message.
  const HttpReply start = call("POST", "/api/iso/start", R"({"viewer":0,"output_dir":"/tmp"})");
  EXPECT_EQ(start.status, 501);
  EXPECT_EQ(start.body, R"({"error":"ISO recording not enabled in this build","ok":false})");
  const HttpReply stop = call("POST", "/api/iso/stop", R"({"viewer":0})");
  EXPECT_EQ(stop.status, 501);
  EXPECT_EQ(stop.body, start.body);
  // A start body with no viewer is answered 400, not 501.
  EXPECT_EQ(call("POST", "/api/iso/start", R"({"output_dir":"/tmp"})").status, 400);
  // The status query still answers 200 with an empty recording list.
  const HttpReply status = call("GET", "/api/iso/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"recording":[]})");
}

}  // namespace
}  // namespace ovrex::web::test
