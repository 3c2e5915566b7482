// The helper against a real desktop: Xvfb with openbox, the session's AT-SPI bus, our GTK fixture
// application, Debian's gtk3-widget-factory and xterm.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "a11y/outline.hpp"
#include "a11y/tree.hpp"
#include "support/desktop_session.hpp"

namespace helper_test {
namespace {

// The colours compared with `image->pixel` values in the look tests: the painted area's middle,
// its top-left corner and its bottom-right corner.
constexpr unsigned kBlue = 0x3366cc, kRed = 0xff0000, kGreen = 0x00ff00;

// One helper and three applications, shared by every test of the suite. They are started once and
// stay up, so what one test leaves behind (a checked box, typed text, a focused window) is what
// the next test finds. That is why most tests read the state they need before acting, instead of
// assuming a fresh one.
class Desktop : public ::testing::Test {
 protected:
  // The desktop entry is written before the helper starts and before the fixture application runs.
  // The listing test then expects the fixture's bundleId to be this entry's name and its appName
  // to be the entry's Name= value.
  static void SetUpTestSuite() {
    write_desktop_entry("org.corvanta.tests.Widgets",
                        "[Desktop Entry]\nType=Application\nName=Helper Widgets\nExec=" + widgets_executable() + "\n");
    // The helper is created before the applications, so each window it later reports appears while
    // it is already running.
    helper = new Helper();
    // The fixture sits at 60,60 with a 480×360 frame. That width is below the look limit of 1440
    // checked further down, so its looks are unscaled unless a test asks for a smaller one.
    widgets = new Process({widgets_executable(), "--position", "60,60", "--size", "480,360"});
    factory = new Process({"/usr/bin/gtk3-widget-factory"});
    // The terminal's geometry, +300+250, is where the look test expects it to lie over the middle
    // of the fixture's painted area.
    terminal = new Process({"/usr/bin/xterm", "-geometry", "30x8+300+250"});
  }
  // Deletes in the reverse order of creation: the applications end first, then the helper that was
  // watching them.
  static void TearDownTestSuite() {
    delete terminal;
    delete factory;
    delete widgets;
    delete helper;
  }

  // The fixture's window item, and a fresh look of it.
  static json widgets_window() {
    // EXPECT rather than ASSERT, because a fatal assertion cannot return a value from a static
    // helper. A missing window yields an empty object, so callers read null members instead of
    // crashing.
    auto window = window_of(*helper, widgets->pid());
    EXPECT_TRUE(window) << "the fixture's window never showed";
    return window.value_or(json::object());
  }
  // Only the window's `windowId` is passed, so each call asks for a new look at full size with the
  // default budget.
  static json look_at(json window) { return helper->result("look", {{"windowId", window["windowId"]}}); }
  // Copies, so that a missing node reads as null members instead of reading past a constant.
  static json node(const json& look, const std::string& role, const std::string& name) {
    // `value` with an empty default lets nodes that lack a role or a name fail the comparison
    // instead of throwing.
    const json* found = find_node(look["outline"], [&](const json& n) { return n.value("role", "") == role && n.value("name", "") == name; });
    EXPECT_NE(found, nullptr) << role << " '" << name << "' not in the outline";
    // The found node is copied, so the result stays valid after `look` goes away. A miss gives an
    // empty object whose `rect` and `ref` read as null.
    return found ? *found : json::object();
  }
  // Integer halves, rounded down. For example, a rect with x=10 and w=25 gives x=10+12=22, in the
  // same pixels as the rect (image pixels for outline rects).
  static json centre(json rect) { return {{"x", rect["x"].get<int>() + rect["w"].get<int>() / 2}, {"y", rect["y"].get<int>() + rect["h"].get<int>() / 2}}; }
  // `ask` returns the whole answer with `ok` and `error`, which action tests need to inspect.
  // `result` is used where success is expected.
  static json act(const json& args) { return helper->ask("act", args); }
  // The element's current state, read from a new look.
  static bool checked(json window, const std::string& role, const std::string& name) {
    // Takes a fresh look on every call, so polling this function sees the state change after a
    // click.
    return has_state(node(look_at(window), role, name), "checked");
  }

  // Raw owning pointers, set in SetUpTestSuite and freed in TearDownTestSuite.
  static Helper* helper;
  static Process* widgets;
  static Process* factory;
  static Process* terminal;
};

// Out-of-class definitions of the static members, zero-initialised until SetUpTestSuite runs.
Helper* Desktop::helper;
Process* Desktop::widgets;
Process* Desktop::factory;
Process* Desktop::terminal;

TEST_F(Desktop, DiagnosticsSpeakProtocolSixAndFindTheDesktopUsable) {
  ASSERT_TRUE(helper->ready());
  json diagnostics = helper->result("diagnostics");
  EXPECT_EQ(diagnostics["protocolVersion"], 6);
  EXPECT_TRUE(diagnostics["architectureVersion"].is_number_unsigned());
  // The invariant list is compared as a JSON array, so both its order and its exact strings
  // matter.
  EXPECT_EQ(diagnostics["invariants"], json({"one-request-per-connection", "look-ids-name-one-observation", "targets-in-image-pixels"}));
  EXPECT_EQ(diagnostics["displayServer"], "x11");
  // Waits for the fixture's window before checking permissions, so the accessibility answer
  // reflects a desktop where a GTK application has already registered.
  ASSERT_TRUE(window_of(*helper, widgets->pid()));  // a GTK application has registered by now
  json permissions = helper->result("checkPermissions");
  EXPECT_EQ(permissions["accessibility"], true);
  EXPECT_EQ(permissions["screenRecording"], true);
  EXPECT_EQ(permissions["screenRecordingCapturable"], true);
}

TEST_F(Desktop, ListsEachApplicationWithItsPidAndDesktopId) {
  json window = widgets_window();
  EXPECT_EQ(window["bundleId"], "org.corvanta.tests.Widgets");
  EXPECT_EQ(window["appName"], "Helper Widgets");
  EXPECT_EQ(window["title"], "Helper widgets");
  EXPECT_TRUE(window["rootRef"].is_string());
  auto made = window_of(*helper, factory->pid());
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["bundleId"], "gtk3-widget-factory");
  EXPECT_EQ((*made)["appName"], "Widget Factory");

  // The lambda gives nothing until all three pids are listed at once. Applications can register at
  // different times, so a single listing may miss one of them.
  auto apps = until([&]() -> std::optional<json> {
    json listed = helper->result("listApps")["apps"];
    std::map<pid_t, json> by_pid;
    // Keyed by pid. If a pid appeared twice, the later entry would replace the earlier one.
    for (const json& app : listed) by_pid[app["pid"].get<pid_t>()] = app;
    if (!by_pid.count(widgets->pid()) || !by_pid.count(factory->pid()) || !by_pid.count(terminal->pid())) return std::nullopt;
    // `operator[]` is safe here because `count` has just confirmed each key.
    return json{{"widgets", by_pid[widgets->pid()]}, {"factory", by_pid[factory->pid()]}, {"terminal", by_pid[terminal->pid()]}};
  });
  ASSERT_TRUE(apps);
  EXPECT_EQ((*apps)["widgets"]["bundleId"], "org.corvanta.tests.Widgets");
  EXPECT_EQ((*apps)["factory"]["bundleId"], "gtk3-widget-factory");
  // xterm's Debian entry is matched by its StartupWMClass.
  EXPECT_EQ((*apps)["terminal"]["bundleId"], "debian-xterm");
  EXPECT_EQ((*apps)["terminal"]["appName"], "XTerm");

  // The fixture has one root, and it must be the same object the window listing names as
  // `windowRef`.
  json roots = helper->result("listRoots", {{"pid", widgets->pid()}});
  ASSERT_EQ(roots["roots"].size(), 1u);
  EXPECT_EQ(roots["roots"][0]["windowRef"], window["windowRef"]);
}

TEST_F(Desktop, LookShowsTheWindowsOwnPixelsUnderTheWindowAboveIt) {
  json window = widgets_window();
  auto covering = window_of(*helper, terminal->pid(), false);
  ASSERT_TRUE(covering);
  // Focusing the terminal brings it above the fixture. The hit test below depends on that to find
  // the terminal over the painted area.
  ASSERT_TRUE(helper->result("focusWindow", {{"windowId", (*covering)["windowId"]}})["focused"].get<bool>());

  json look = look_at(window);
  EXPECT_TRUE(look["lookId"].get<std::string>().starts_with("look-"));
  EXPECT_EQ(look["window"]["windowId"], window["windowId"]);
  EXPECT_EQ(look["window"]["framePoints"], window["framePoints"]);
  auto image = decode_look_image(look);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, look["image"]["width"]);
  EXPECT_EQ(image->height, look["image"]["height"]);
  // The image width equals the frame width because 480 is below the long-side limit: one image
  // pixel per screen pixel.
  EXPECT_EQ(image->width, window["framePoints"]["w"]);

  json area = node(look, "drawing area", "Painted area")["rect"];
  ASSERT_TRUE(area.is_object());
  // The outline rect is in image pixels. The hit test converts it to the screen by adding the
  // frame origin: with a frame x of 60, area x=20 and w=200, it asks for x=60+20+100=180.
  int x = area["x"], y = area["y"], w = area["w"], h = area["h"];
  // The terminal covers the middle of the painted area on the screen...
  json hit = helper->result("hitTest", {{"x", window["framePoints"]["x"].get<int>() + x + w / 2},
                                        {"y", window["framePoints"]["y"].get<int>() + y + h / 2}});
  EXPECT_EQ(hit["hit"]["pid"], terminal->pid());
  // ...but the look holds what the fixture painted there.
  EXPECT_EQ(image->pixel(x + w / 2, y + h / 2), kBlue);
  // Corners are sampled 4 pixels inside the area, clear of its edge.
  EXPECT_EQ(image->pixel(x + 4, y + 4), kRed);
  EXPECT_EQ(image->pixel(x + w - 4, y + h - 4), kGreen);
}

TEST_F(Desktop, OutlinesHoldTheWidgetsOfBothApplications) {
  json look = look_at(widgets_window());
  for (auto [role, name] : {std::pair{"push button", "Press me"}, {"check box", "Remember me"}, {"text", "Name"},
                            {"label", "Status: idle"}}) {
    json found = node(look, role, name);
    ASSERT_TRUE(found.contains("ref"));
    const json& rect = found["rect"];
    EXPECT_GT(rect["w"].get<int>(), 0);
    // Each widget must lie within the look's image: x+w may not pass the image width.
    EXPECT_LE(rect["x"].get<int>() + rect["w"].get<int>(), look["image"]["width"].get<int>());
  }
  auto factory_window = window_of(*helper, factory->pid());
  ASSERT_TRUE(factory_window);
  json factory_look = look_at(*factory_window);
  // For an application the suite did not write, only roles are checked, since its names are not
  // under the suite's control.
  EXPECT_NE(find_node(factory_look["outline"], [](const json& n) { return n.value("role", "") == "check box"; }), nullptr);
  EXPECT_NE(find_node(factory_look["outline"], [](const json& n) { return n.value("role", "") == "toggle button"; }), nullptr);
  EXPECT_NE(find_node(factory_look["outline"], [](const json& n) { return n.value("role", "") == "slider"; }), nullptr);
}

TEST_F(Desktop, OutlinesFromTheApplicationsCacheMatchThoseReadElementByElement) {
  namespace a11y = computer_use::a11y;
  std::string error;
  a11y::BusHolder holder;
  auto bus = holder.get(error);
  ASSERT_TRUE(bus) << error;
  // Returns a new 20 s deadline on each call, so every bus operation below gets a full limit of
  // its own rather than sharing one.
  auto deadline = [] { return std::chrono::steady_clock::now() + 20s; };
  // The windows of an application, found from its pid.
  auto windows_of = [&](pid_t pid) {
    std::vector<a11y::ObjectRef> windows;
    for (const auto& app : a11y::applications(*bus, deadline()))
      if (app.pid == pid)
        for (const auto& window : a11y::describe_children(*bus, app.root, deadline()))
          if (window.has(ATSPI_STATE_SHOWING)) windows.push_back(window.object);
    return windows;
  };
  // Called only to wait until the factory's window is up; the returned item is not used.
  window_of(*helper, factory->pid());
  for (pid_t pid : {widgets->pid(), factory->pid()}) {
    auto windows = windows_of(pid);
    ASSERT_FALSE(windows.empty()) << "no window of " << pid;
    // The first walk asks the applications to keep their cache; they do once they hear of it.
    a11y::walk(*bus, windows[0], {}, deadline());
    // Sends GetItems on the cache interface. The application counts as answering once the reply
    // body is non-null, and until then the lambda gives nothing.
    auto cached = until([&]() -> std::optional<json> {
      a11y::Batch batch(*bus, deadline());
      bool answered = false;
      batch.call({windows[0].bus, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems", nullptr, nullptr,
                 [&](GVariant* body) { answered = body != nullptr; });
      batch.run();
      return answered ? std::optional<json>(true) : std::nullopt;
    });
    ASSERT_TRUE(cached) << "the application keeps no cache";
    // One Refs instance is shared by both outlines. Refs handed out for the same object can
    // therefore match, and the two roots can compare equal as JSON.
    a11y::Refs refs;
    // Compared at a large and a small node budget, so the cached path must truncate at the same
    // place as the element-by-element path.
    for (int budget : {400, 25}) {
      // The 1600×1200 rectangle matches the screen size that the user-context test reads back as
      // 1600 wide.
      a11y::OutlineOptions options{{0, 0, 1600, 1200}, 1, 1, budget};
      options.use_cache = false;
      a11y::Outline asked = a11y::outline(*bus, refs, windows[0], options, deadline());
      options.use_cache = true;
      a11y::Outline read = a11y::outline(*bus, refs, windows[0], options, deadline());
      EXPECT_GT(asked.nodes, 3);
      // Node count, truncation flag and the whole JSON tree must all agree between the two ways of
      // reading.
      EXPECT_EQ(read.nodes, asked.nodes) << "pid " << pid << ", budget " << budget;
      EXPECT_EQ(read.truncated, asked.truncated) << "pid " << pid << ", budget " << budget;
      EXPECT_EQ(read.root, asked.root) << "pid " << pid << ", budget " << budget << "\ncached: " << read.root.dump()
                                       << "\nasked: " << asked.root.dump();
    }
  }
}

TEST_F(Desktop, ClicksByRefAndByImagePointToggleARealCheckBox) {
  json window = widgets_window();
  json look = look_at(window);
  json box = node(look, "check box", "Remember me");
  // Expects the box unchecked at the start. The second click below clears it again, so this test
  // leaves it as it found it.
  ASSERT_FALSE(has_state(box, "checked"));
  json clicked = act({{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"ref", box["ref"]}}}});
  ASSERT_EQ(clicked["ok"], true) << clicked.dump();
  // Waits by ref for the CHECKED state instead of re-reading at once, because the application
  // updates its state asynchronously.
  EXPECT_TRUE(helper->result("atspiWaitFor", {{"ref", box["ref"]}, {"state", "checked"}})["found"].get<bool>());

  json again = look_at(window);
  // A new look is needed because the point is read from `again`'s outline and sent with `again`'s
  // lookId, so the two must belong to the same observation.
  json point = centre(node(again, "check box", "Remember me")["rect"]);
  json second = act({{"action", "click"}, {"lookId", again["lookId"]}, {"target", point}});
  ASSERT_EQ(second["ok"], true) << second.dump();
  // The point went through the look's frame: the image point plus the window's place on screen.
  EXPECT_EQ(second["result"]["point"]["x"], window["framePoints"]["x"].get<int>() + point["x"].get<int>());
  EXPECT_EQ(second["result"]["point"]["y"], window["framePoints"]["y"].get<int>() + point["y"].get<int>());
  // Succeeds once a fresh look shows the box no longer checked, within 5 s.
  auto unchecked = until([&]() -> std::optional<json> { return checked(window, "check box", "Remember me") ? std::nullopt : std::optional<json>(true); }, 5s);
  EXPECT_TRUE(unchecked);

  // Debian's widget factory, which none of us wrote.
  auto factory_window = window_of(*helper, factory->pid());
  ASSERT_TRUE(factory_window);
  json factory_look = look_at(*factory_window);
  // Takes the first check box that is not checked, not disabled and not mixed, so that one click
  // must leave it checked.
  const json* toggle = find_node(factory_look["outline"], [](const json& n) {
    return n.value("role", "") == "check box" && !has_state(n, "checked") && !has_state(n, "disabled") && !has_state(n, "mixed");
  });
  ASSERT_NE(toggle, nullptr);
  json press = act({{"action", "click"}, {"lookId", factory_look["lookId"]}, {"target", {{"ref", (*toggle)["ref"]}}}});
  ASSERT_EQ(press["ok"], true) << press.dump();
  EXPECT_TRUE(helper->result("atspiWaitFor", {{"ref", (*toggle)["ref"]}, {"state", "checked"}})["found"].get<bool>());

  // And by a point of its image: the same check box, at its middle, clears again.
  json factory_again = look_at(*factory_window);
  // Looked up by ref in the new look. This only works if the same element keeps its ref from one
  // look to the next.
  const json* same = find_node(factory_again["outline"], [&](const json& n) { return n["ref"] == (*toggle)["ref"]; });
  ASSERT_NE(same, nullptr);
  ASSERT_TRUE(has_state(*same, "checked"));
  // The same element, now clicked at the middle of its rect from the new look.
  json by_point = act({{"action", "click"}, {"lookId", factory_again["lookId"]}, {"target", centre((*same)["rect"])}});
  ASSERT_EQ(by_point["ok"], true) << by_point.dump();
  auto cleared = until([&]() -> std::optional<json> {
    // The look is kept while its node is read: find_node points into it.
    json look = look_at(*factory_window);
    const json* now = find_node(look["outline"], [&](const json& n) { return n["ref"] == (*toggle)["ref"]; });
    return now && !has_state(*now, "checked") ? std::optional<json>(true) : std::nullopt;
  }, 5s);
  EXPECT_TRUE(cleared) << "the click at " << centre((*same)["rect"]).dump() << " did not reach the check box";
}

TEST_F(Desktop, TextTypedIntoTheWidgetFactoryReadsBack) {
  auto factory_window = window_of(*helper, factory->pid());
  ASSERT_TRUE(factory_window);
  json look = look_at(*factory_window);
  // The first editable, enabled text field in the factory's outline.
  const json* entry = find_node(look["outline"], [](const json& n) {
    return n.value("role", "") == "text" && has_state(n, "editable") && !has_state(n, "disabled");
  });
  ASSERT_NE(entry, nullptr) << look["outline"].dump();
  // Non-ASCII text, so characters that the keyboard map may not hold must still arrive.
  const std::string typed = "Grüße ✓ 世界";
  // Click, then select-all and BackSpace so earlier text is gone, then type. All three actions run
  // against one look.
  json typing = helper->ask("actBatch", {{"lookId", look["lookId"]},
                                         {"actions", {{{"action", "click"}, {"target", centre((*entry)["rect"])}},
                                                      {{"action", "key"}, {"key", "ctrl+a BackSpace"}},
                                                      {{"action", "type"}, {"text", typed}}}}});
  ASSERT_EQ(typing["ok"], true) << typing.dump();
  auto read = until([&]() -> std::optional<json> {
    json text = helper->result("atspiReadText", {{"ref", (*entry)["ref"]}});
    return text["text"] == typed ? std::optional<json>(text) : std::nullopt;
  }, 5s);
  // Reached only when the text never matched. The repeated read turns the mismatch into a failure
  // that shows the actual text.
  if (!read) EXPECT_EQ(helper->result("atspiReadText", {{"ref", (*entry)["ref"]}})["text"], typed) << (*entry).dump();
}

TEST_F(Desktop, PressRunsTheButtonsOwnAction) {
  json look = look_at(widgets_window());
  json button = node(look, "push button", "Press me");
  json pressed = act({{"action", "press"}, {"lookId", look["lookId"]}, {"target", {{"ref", button["ref"]}}}});
  ASSERT_EQ(pressed["ok"], true) << pressed.dump();
  // "Pressed 1 times" means the counter went up exactly once, so no earlier test may press this
  // button.
  json waited = helper->result("atspiWaitFor", {{"lookId", look["lookId"]}, {"role", "label"}, {"text", "Pressed 1 times"}});
  EXPECT_TRUE(waited["found"].get<bool>()) << waited.dump();
}

TEST_F(Desktop, TypedTextReadsBackWithAtspiNonAsciiIncluded) {
  json look = look_at(widgets_window());
  json entry = node(look, "text", "Name");
  const std::string typed = "Grüße, Zoë — 世界 ✓ Ωmega";
  json typing = helper->ask("actBatch", {{"lookId", look["lookId"]},
                                         {"actions", {{{"action", "click"}, {"target", {{"ref", entry["ref"]}}}},
                                                      {{"action", "key"}, {"key", "ctrl+a BackSpace"}},
                                                      {{"action", "type"}, {"text", typed}}}}});
  ASSERT_EQ(typing["ok"], true) << typing.dump();
  // `performed` counts the three actions that ran.
  EXPECT_EQ(typing["result"]["performed"], 3);
  auto read = until([&]() -> std::optional<json> {
    json text = helper->result("atspiReadText", {{"ref", entry["ref"]}});
    return text["text"] == typed ? std::optional<json>(text) : std::nullopt;
  }, 5s);
  ASSERT_TRUE(read) << helper->result("atspiReadText", {{"ref", entry["ref"]}}).dump();
  EXPECT_EQ((*read)["role"], "text");
  // The window's text holds it too, beside the label's.
  json whole = helper->result("atspiReadText", {{"lookId", look["lookId"]}});
  EXPECT_NE(whole["text"].get<std::string>().find(typed), std::string::npos);
  EXPECT_NE(whole["text"].get<std::string>().find("Press me"), std::string::npos);
}

TEST_F(Desktop, AKeyCombinationReachesTheApplication) {
  json look = look_at(widgets_window());
  json sent = act({{"action", "key"}, {"lookId", look["lookId"]}, {"key", "ctrl+k"}});
  ASSERT_EQ(sent["ok"], true) << sent.dump();
  json waited = helper->result("atspiWaitFor", {{"lookId", look["lookId"]}, {"role", "label"}, {"name", "Shortcut received"}});
  EXPECT_TRUE(waited["found"].get<bool>()) << waited.dump();
  // `waitedMs` is present and never negative, even when the label is already there.
  EXPECT_GE(waited["waitedMs"].get<int>(), 0);
}

TEST_F(Desktop, FocusHitTestAndPointerReportTheRealDesktop) {
  json window = widgets_window();
  ASSERT_TRUE(helper->result("focusWindow", {{"windowId", window["windowId"]}})["focused"].get<bool>());
  // After focusing, the frontmost window must be the one just focused.
  EXPECT_EQ(helper->result("getFrontmost")["windowId"], window["windowId"]);
  json look = look_at(window);
  json entry_point = centre(node(look, "text", "Name")["rect"]);
  // Clicking moves the real pointer. The mouse position read below must therefore equal this point
  // converted to the screen.
  ASSERT_EQ(act({{"action", "click"}, {"lookId", look["lookId"]}, {"target", entry_point}})["ok"], true);
  json focused = helper->result("focusedElement");
  EXPECT_EQ(focused["pid"], widgets->pid());
  EXPECT_EQ(focused["element"]["role"], "text");
  EXPECT_EQ(focused["element"]["name"], "Name");

  // The screen point: frame origin plus image point, valid because this look is unscaled.
  int x = window["framePoints"]["x"].get<int>() + entry_point["x"].get<int>();
  int y = window["framePoints"]["y"].get<int>() + entry_point["y"].get<int>();
  json pointer = helper->result("getMousePosition");
  EXPECT_EQ(pointer, json({{"x", x}, {"y", y}}));
  json hit = helper->result("hitTest", {{"x", x}, {"y", y}});
  EXPECT_EQ(hit["hit"]["windowId"], window["windowId"]);
  EXPECT_EQ(hit["hit"]["element"]["name"], "Name");
  json context = helper->result("getUserContext");
  EXPECT_EQ(context["frontmostApp"]["pid"], widgets->pid());
  EXPECT_EQ(context["displayServer"], "x11");
  // The screen's frame is 1600 wide, the display size the suite runs under.
  EXPECT_EQ(context["screens"][0]["frame"]["w"], 1600);
}

TEST_F(Desktop, EveryKindOfPointerActionReachesTheApplication) {
  json window = widgets_window();
  json look = look_at(window);
  json area = node(look, "drawing area", "Painted area");
  json middle = centre(area["rect"]);
  // A point 30 pixels in from the area's left edge, at its middle height, where the drag starts.
  json left = {{"x", area["rect"]["x"].get<int>() + 30}, {"y", middle["y"]}};
  struct Case {
    const char* label;
    json action;
  };
  // Each label is the text the fixture shows after that action. It is awaited as a label's name
  // after each step, and each case targets the area in a different form: an image point, a ref, or
  // a focus point.
  const std::vector<Case> cases = {
      {"Double click", {{"action", "doubleClick"}, {"target", middle}}},
      {"Right click", {{"action", "rightClick"}, {"target", {{"ref", area["ref"]}}}}},
      {"Middle click", {{"action", "middleClick"}, {"target", {{"focus", middle}}}}},
      {"Scrolled down", {{"action", "scroll"}, {"target", middle}, {"direction", "down"}, {"amount", 2}}},
      {"Scrolled up", {{"action", "scroll"}, {"target", middle}, {"direction", "up"}}},
      // Without a target a scroll goes to the middle of the window, which the painted area fills.
      {"Scrolled down", {{"action", "scroll"}, {"direction", "down"}}},
      // The drag's end is a point of the same look's image: 100 image pixels to the right.
      {"Dragged 100,0", {{"action", "drag"}, {"target", left}, {"to", {{"x", left["x"].get<int>() + 100}, {"y", left["y"]}}}}},
  };
  for (const Case& c : cases) {
    // Names the failing case in any failure message from this loop.
    SCOPED_TRACE(c.label);
    json action = c.action;
    // Every case acts on the same look, so all targets are read against one frame.
    action["lookId"] = look["lookId"];
    json done = act(action);
    ASSERT_EQ(done["ok"], true) << done.dump();
    json waited = helper->result("atspiWaitFor", {{"lookId", look["lookId"]}, {"role", "label"}, {"name", c.label}});
    EXPECT_TRUE(waited["found"].get<bool>()) << waited.dump();
    // Without a target, the reported point must be the frame's middle. For example, a frame at x
    // 60 with width 480 gives x 300.
    if (!c.action.contains("target")) {
      const json& frame = window["framePoints"];
      EXPECT_EQ(done["result"]["point"], json({{"x", frame["x"].get<int>() + frame["w"].get<int>() / 2},
                                               {"y", frame["y"].get<int>() + frame["h"].get<int>() / 2}}));
    }
  }
}

TEST_F(Desktop, ABatchStopsAtItsFirstFailure) {
  json look = look_at(widgets_window());
  json entry = node(look, "text", "Name");
  json batch = helper->ask("actBatch", {{"lookId", look["lookId"]},
                                        {"actions", {{{"action", "click"}, {"target", {{"ref", entry["ref"]}}}},
                                                     {{"action", "key"}, {"key", "ctrl+a BackSpace"}},
                                                     {{"action", "type"}, {"text", "first"}},
                                                     {{"action", "type"}},
                                                     {{"action", "type"}, {"text", "second"}}}}});
  EXPECT_EQ(batch["ok"], false);
  EXPECT_EQ(batch["error"]["code"], "invalid_arguments");
  EXPECT_TRUE(batch["error"]["message"].get<std::string>().starts_with("action 3: ")) << batch.dump();
  // Only "first" is in the field, which shows the fifth action never ran once the fourth failed.
  auto read = until([&]() -> std::optional<json> {
    json text = helper->result("atspiReadText", {{"ref", entry["ref"]}});
    return text["text"] == "first" ? std::optional<json>(text) : std::nullopt;
  }, 5s);
  EXPECT_TRUE(read) << helper->result("atspiReadText", {{"ref", entry["ref"]}}).dump();
}

TEST_F(Desktop, ScaledLooksKeepTheirPixelsOutlineAndTargetsInImagePixels) {
  json window = widgets_window();
  json full = look_at(window);
  // A look limited to a long side of 240 image pixels.
  json half = helper->result("look", {{"windowId", window["windowId"]}, {"maxLongSide", 240}});
  int width = window["framePoints"]["w"], height = window["framePoints"]["h"];
  ASSERT_EQ(half["image"]["width"], 240);
  // The height keeps the aspect ratio, rounded. For example, a 480×360 frame gives 360×240/480 =
  // 180.
  EXPECT_EQ(half["image"]["height"].get<int>(), static_cast<int>(std::lround(height * 240.0 / width)));
  auto image = decode_look_image(half);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 240);
  // Each outline rectangle is the full-size one, scaled.
  json area = node(half, "drawing area", "Painted area")["rect"];
  json full_area = node(full, "drawing area", "Painted area")["rect"];
  // Dividing by 2 holds because the fixture's 480-wide frame is scaled to 240. Each side may
  // differ by one pixel of rounding.
  for (const char* side : {"x", "y", "w", "h"}) EXPECT_NEAR(area[side].get<double>(), full_area[side].get<double>() / 2, 1) << side;
  EXPECT_EQ(image->pixel(area["x"].get<int>() + area["w"].get<int>() / 2, area["y"].get<int>() + area["h"].get<int>() / 2), kBlue);

  // A click at the scaled image's point lands on the box on the screen.
  bool before = has_state(node(full, "check box", "Remember me"), "checked");
  json clicked = act({{"action", "click"}, {"lookId", half["lookId"]}, {"target", centre(node(half, "check box", "Remember me")["rect"])}});
  ASSERT_EQ(clicked["ok"], true) << clicked.dump();
  auto toggled = until([&]() -> std::optional<json> {
    return checked(window, "check box", "Remember me") != before ? std::optional<json>(true) : std::nullopt;
  }, 5s);
  EXPECT_TRUE(toggled);
}

TEST_F(Desktop, LooksOfWideWindowsStayWithinTheLongSideLimit) {
  // The helper reports the long-side limit that the wide look below is checked against.
  EXPECT_EQ(helper->result("diagnostics")["lookLongSideLimit"], 1440);
  // A local Process, so this extra window ends with the test.
  Process wide({widgets_executable(), "--title", "Wide", "--position", "20,20", "--size", "1500,700"});
  auto window = window_of(*helper, wide.pid());
  ASSERT_TRUE(window);
  json look = look_at(*window);
  int width = (*window)["framePoints"]["w"], height = (*window)["framePoints"]["h"];
  ASSERT_GT(width, 1440);
  EXPECT_EQ(look["image"]["width"], 1440);
  // For example, a 1500×700 frame gives height lround(700×1440/1500) = 672.
  EXPECT_EQ(look["image"]["height"].get<int>(), static_cast<int>(std::lround(height * 1440.0 / width)));
}

TEST_F(Desktop, AnOutlineKeepsToItsNodeBudgetNearestTheTopFirst) {
  json window = widgets_window();
  // Asks for an outline of at most 3 nodes.
  json look = helper->result("look", {{"windowId", window["windowId"]}, {"maxNodes", 3}});
  EXPECT_EQ(look["outlineNodes"], 3);
  EXPECT_EQ(look["outlineTruncated"], true);
  // Counts a node and all its descendants. It is a `std::function` so that the lambda can call
  // itself.
  std::function<int(const json&)> count = [&](const json& n) {
    int total = 1;
    for (const json& child : n.value("children", json::array())) total += count(child);
    return total;
  };
  EXPECT_EQ(count(look["outline"]), 3);
  // The root kept under the budget is the window's frame, so nodes nearest the top are the ones
  // kept.
  EXPECT_EQ(look["outline"]["role"], "frame");
  json whole = look_at(window);
  EXPECT_EQ(whole["outlineTruncated"], false);
  // With no budget given, the outline is whole, and the reported count equals the nodes actually
  // present.
  EXPECT_EQ(count(whole["outline"]), whole["outlineNodes"].get<int>());
}

TEST_F(Desktop, TheUserContextNamesTheLocaleWithoutItsCodeset) {
  // The codeset (.UTF-8) and the modifier (@latin) are dropped. C and POSIX both map to en_US.
  for (auto [lang, locale] : {std::pair{"de_DE.UTF-8", "de_DE"}, {"C.UTF-8", "en_US"}, {"POSIX", "en_US"}, {"sr_RS@latin", "sr_RS"}}) {
    SCOPED_TRACE(lang);
    // A separate helper with LANG set, and with LC_ALL and LC_MESSAGES passed as the second
    // argument, since either would take precedence over LANG.
    Helper fresh({{"LANG", lang}}, {"LC_ALL", "LC_MESSAGES"});
    ASSERT_TRUE(fresh.ready());
    EXPECT_EQ(fresh.result("getUserContext")["locale"], locale);
  }
}

TEST_F(Desktop, AWindowThatStaysOnTopIsNeverClickedThrough) {
  json window = widgets_window();
  json look = look_at(window);
  json button = node(look, "push button", "Press me")["rect"];
  // The button's centre on the screen: frame origin plus image point.
  int x = window["framePoints"]["x"].get<int>() + centre(button)["x"].get<int>();
  int y = window["framePoints"]["y"].get<int>() + centre(button)["y"].get<int>();
  // A 200×120 window placed at x−100, y−60 has its middle exactly on the button's centre, so it
  // covers the click point.
  Process above({widgets_executable(), "--above", "--title", "Above", "--position", std::to_string(x - 100) + "," + std::to_string(y - 60),
                 "--size", "200,120"});
  ASSERT_TRUE(window_of(*helper, above.pid()));
  // The old look still names the button, but the helper sees the window above it and refuses
  // rather than clicking into the other window.
  json refused = act({{"action", "click"}, {"lookId", look["lookId"]}, {"target", centre(button)}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"]["code"], "target_obscured") << refused.dump();
  // The refusal's message names the covering window by its title.
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("Above"), std::string::npos);
}

TEST_F(Desktop, AnOverlayThatTakesNoInputLetsTheClickThrough) {
  json window = widgets_window();
  // The window is drawn as it will stay while the overlay comes: active (a window closed just
  // before hands the focus back late, and the focused check box's ring shows only then) and
  // with the pointer where no widget lights up under it.
  ASSERT_EQ(helper->ask("focusWindow", {{"windowId", window["windowId"]}})["ok"], true);
  json first = look_at(window);
  // Parks the pointer on the painted area, away from the check box, so no hover highlight changes
  // the box's pixels.
  json parked = act({{"action", "move"}, {"lookId", first["lookId"]}, {"target", centre(node(first, "drawing area", "Painted area")["rect"])}});
  ASSERT_EQ(parked["ok"], true) << parked.dump();
  json look;
  // Two looks taken back to back must carry identical image data. The second one is kept as the
  // reference image.
  ASSERT_TRUE(until([&]() -> std::optional<json> {
    json earlier = look_at(window);
    look = look_at(window);
    if (earlier["image"]["data"] != look["image"]["data"]) return std::nullopt;
    return true;
  })) << "the window never stopped changing";
  json box = node(look, "check box", "Remember me");
  bool before = has_state(box, "checked");
  json at = centre(box["rect"]);
  int x = window["framePoints"]["x"].get<int>() + at["x"].get<int>();
  int y = window["framePoints"]["y"].get<int>() + at["y"].get<int>();
  // Like the agent cursor: above everything, right on the target, taking no pointer input.
  Process overlay({widgets_executable(), "--click-through", "--above", "--title", "Overlay", "--position",
                   std::to_string(x - 2) + "," + std::to_string(y - 2), "--size", "96,72"});
  // `std::system` returns 0 once xdotool finds a visible window titled exactly "Overlay".
  ASSERT_TRUE(until([]() -> std::optional<json> {
    if (std::system("xdotool search --onlyvisible --name '^Overlay$' >/dev/null 2>&1") != 0) return std::nullopt;
    return true;
  }));
  // What the overlay draws on the screen is not in the window's look.
  auto screen = screen_image();
  auto before_image = decode_look_image(look);
  auto covered_image = decode_look_image(look_at(window));
  ASSERT_TRUE(screen && before_image && covered_image);
  // The overlay's corner in the window's image pixels. This is valid because the look is unscaled.
  int overlay_x = x - 2 - window["framePoints"]["x"].get<int>(), overlay_y = y - 2 - window["framePoints"]["y"].get<int>();
  int differ_on_screen = 0, differ_in_look = 0;
  std::string where;
  // Walks the overlay's 96×72 area, clipped to the image's size.
  for (int dy = 0; dy < 72 && overlay_y + dy < before_image->height; ++dy)
    for (int dx = 0; dx < 96 && overlay_x + dx < before_image->width; ++dx) {
      unsigned own = before_image->pixel(overlay_x + dx, overlay_y + dy);
      // Counts screen pixels that differ from the window's own pixels, which shows the overlay is
      // really drawn there.
      differ_on_screen += screen->pixel(x - 2 + dx, y - 2 + dy) != own;
      if (covered_image->pixel(overlay_x + dx, overlay_y + dy) == own) continue;
      // Records up to the first 8 points where the new look differs, for the failure message.
      if (differ_in_look++ < 8) where += " (" + std::to_string(overlay_x + dx) + "," + std::to_string(overlay_y + dy) + ")";
    }
  // More than 1000 of the overlay's 6912 pixels must differ on screen.
  EXPECT_GT(differ_on_screen, 1000) << "the overlay is not on the screen";
  EXPECT_EQ(differ_in_look, 0) << "the window's own pixels changed at" << where;
  // Clicks by ref. The helper must treat the input-transparent overlay as not obscuring the box.
  json clicked = act({{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"ref", box["ref"]}}}});
  ASSERT_EQ(clicked["ok"], true) << clicked.dump();
  auto toggled = until([&]() -> std::optional<json> {
    return checked(window, "check box", "Remember me") != before ? std::optional<json>(true) : std::nullopt;
  }, 5s);
  EXPECT_TRUE(toggled) << "the click stayed in the overlay";
}

TEST_F(Desktop, TheClientsOwnWindowsAreNeverLookedAtOrActedOn) {
  // The process that started the helper stands for the client: this test. Its window is kept out
  // of the accessibility bus, which this process does not serve while it waits for answers.
  setenv("NO_AT_BRIDGE", "1", 1);
  bool initialised = gtk_init_check(nullptr, nullptr);
  unsetenv("NO_AT_BRIDGE");  // the applications the next tests start expose their trees again
  ASSERT_TRUE(initialised);
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(own), "Client window");
  gtk_window_set_default_size(GTK_WINDOW(own), 300, 200);
  gtk_widget_show_all(own);
  // Drains pending GTK events on each try so the window maps. The item returned is the listed
  // window whose pid is this process.
  auto window = until([&]() -> std::optional<json> {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    for (const json& item : helper->result("listWindows"))
      if (item["pid"] == getpid()) return item;
    return std::nullopt;
  });
  ASSERT_TRUE(window);
  // Each command names the client's window (or its pid), and each must be refused with the same
  // code.
  for (auto [cmd, args] : {std::pair{"look", json{{"windowId", (*window)["windowId"]}}},
                           {"screenshot", json{{"pid", getpid()}}},
                           {"focusWindow", json{{"windowId", (*window)["windowId"]}}},
                           {"act", json{{"action", "key"}, {"key", "Return"}, {"windowId", (*window)["windowId"]}}},
                           {"atspiReadText", json{{"windowId", (*window)["windowId"]}}}}) {
    json answer = helper->ask(cmd, args);
    EXPECT_EQ(answer["error"]["code"], "own_window_refused") << cmd << ": " << answer.dump();
  }
  // With the focus in the client's window its focused element is not read either.
  std::string activate = "xdotool windowactivate --sync " + std::to_string((*window)["windowId"].get<std::int64_t>()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(activate.c_str()), 0);
  ASSERT_TRUE(until([&]() -> std::optional<json> {
    // Keeps this process's GTK events flowing while waiting for the helper to report this process
    // as frontmost.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    json front = helper->ask("getFrontmost");
    return front["ok"] == true && front["result"]["pid"] == getpid() ? std::optional<json>(true) : std::nullopt;
  }));
  json focused = helper->ask("focusedElement");
  EXPECT_EQ(focused["error"]["code"], "own_window_refused") << focused.dump();
  // Destroys the window and drains the events that follow, so later tests see no trace of it.
  gtk_widget_destroy(own);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST_F(Desktop, ALookOfAnApplicationWeDidNotWriteIsWhatTheScreenShows) {
  auto window = window_of(*helper, factory->pid());
  ASSERT_TRUE(window);
  ASSERT_TRUE(helper->result("focusWindow", {{"windowId", (*window)["windowId"]}})["focused"].get<bool>());
  json look = look_at(*window);
  auto image = decode_look_image(look);
  auto screen = screen_image();
  ASSERT_TRUE(image && screen);
  const json& frame = look["window"]["framePoints"];
  // The look must be unscaled so each image pixel can be compared with one screen pixel.
  ASSERT_EQ(image->width, frame["w"]);  // narrower than the limit: pixel for pixel
  int compared = 0, differing = 0;
  // Image pixels that fall off the screen are skipped, not counted.
  for (int y = 0; y < image->height; ++y) {
    int sy = frame["y"].get<int>() + y;
    if (sy < 0 || sy >= screen->height) continue;
    for (int x = 0; x < image->width; ++x) {
      int sx = frame["x"].get<int>() + x;
      if (sx < 0 || sx >= screen->width) continue;
      ++compared;
      differing += image->pixel(x, y) != screen->pixel(sx, sy);
    }
  }
  // At least half the image must have been compared, so a window mostly off screen cannot pass on
  // a few pixels.
  ASSERT_GT(compared, image->width * image->height / 2);
  // The factory animates a spinner and a progress bar; everything else is the same pixel.
  EXPECT_LT(differing, compared / 50) << differing << " of " << compared << " pixels differ";
}

TEST_F(Desktop, AnApplicationThatDoesNotAnswerIsNamedAndHoldsNothingUp) {
  widgets_window();  // the other application is up and listed
  Process stuck({widgets_executable(), "--title", "Stuck", "--position", "700,500"});
  auto window = window_of(*helper, stuck.pid());
  ASSERT_TRUE(window);
  json look = look_at(*window);
  json button = node(look, "push button", "Press me");
  // SIGSTOP freezes the application, so it answers nothing on the bus until SIGCONT.
  ASSERT_EQ(::kill(stuck.pid(), SIGSTOP), 0);
  // Every answer comes within the client's own time limit for a command; they are asked at once,
  // as the helper serves several at a time, and none holds up another.
  auto ask = [&](const std::string& cmd, json args) {
    json answer = helper->ask(cmd, args, 15s);
    EXPECT_TRUE(answer.is_object()) << cmd << " did not answer in time";
    return answer;
  };
  // The listing runs at the same time as the four commands aimed at the stopped application.
  auto listed = std::async(std::launch::async, ask, "listWindows", json::object());
  std::vector<std::pair<std::string, std::future<json>>> refused;
  for (auto [cmd, args] : {std::pair{"atspiReadText", json{{"windowId", (*window)["windowId"]}}},
                           {"atspiReadText", json{{"ref", button["ref"]}}},
                           {"atspiWaitFor", json{{"ref", button["ref"]}, {"gone", true}, {"timeoutMs", 500}}},
                           {"act", json{{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"ref", button["ref"]}}}}}})
    refused.emplace_back(cmd, std::async(std::launch::async, ask, cmd, args));
  bool others_accessible = false;
  json windows = listed.get();
  // Checks that the fixture still carries a windowRef, so its tree was read even while another
  // application hung.
  for (const json& item : windows["result"])
    if (item["pid"] == widgets->pid()) others_accessible = item.contains("windowRef");
  EXPECT_TRUE(others_accessible) << "the other applications' trees are still read: " << windows.dump();
  for (auto& [cmd, answer] : refused) {
    json got = answer.get();
    EXPECT_EQ(got["error"]["code"], "not_responding") << cmd << ": " << got.dump();
  }
  // Screenshots come from the X server, so they still succeed for the stopped window.
  json seen = ask("screenshot", {{"windowId", (*window)["windowId"]}});
  EXPECT_EQ(seen["ok"], true) << "its pixels come from the X server, which still has them";

  // Resumes the application. Its commands then succeed again, within 10 s.
  ASSERT_EQ(::kill(stuck.pid(), SIGCONT), 0);
  auto again = until([&]() -> std::optional<json> {
    json text = helper->ask("atspiReadText", {{"ref", button["ref"]}});
    return text["ok"] == true ? std::optional<json>(text) : std::nullopt;
  }, 10s);
  EXPECT_TRUE(again) << "the application is heard again once it answers";
}

TEST_F(Desktop, CommandsAtTheSameTimeEachGetTheirOwnAnswer) {
  json window = widgets_window();
  std::vector<std::future<json>> answers;
  for (int i = 0; i < 6; ++i) {
    // `i` is captured by value because each task reads it after the loop has moved on. `window` is
    // shared by reference and only read.
    answers.push_back(std::async(std::launch::async, [&, i] {
      // i mod 3 picks the command: 0 look, 1 listWindows, 2 atspiReadText. Six tasks run each kind
      // twice.
      const char* cmd = i % 3 == 0 ? "look" : i % 3 == 1 ? "listWindows" : "atspiReadText";
      return helper->ask(cmd, i % 3 == 1 ? json::object() : json{{"windowId", window["windowId"]}});
    }));
  }
  for (int i = 0; i < 6; ++i) {
    json answer = answers[i].get();
    ASSERT_EQ(answer["ok"], true) << i << ": " << answer.dump();
    // Each answer carries its own command's result. A look holds the button in its outline, and a
    // text read holds its label.
    if (i % 3 == 0) EXPECT_NE(find_node(answer["result"]["outline"], [](const json& n) { return n.value("name", "") == "Press me"; }), nullptr);
    if (i % 3 == 1) EXPECT_TRUE(answer["result"].is_array());
    if (i % 3 == 2) EXPECT_NE(answer["result"]["text"].get<std::string>().find("Press me"), std::string::npos);
  }
}

TEST_F(Desktop, FailuresNameWhatAPersonCanActOn) {
  json window = widgets_window();
  json look = look_at(window);
  Process closing({widgets_executable(), "--title", "Closing"});
  auto closing_window = window_of(*helper, closing.pid());
  ASSERT_TRUE(closing_window);
  // Killed after its window was listed, so the windowId below names a window that no longer
  // exists.
  closing.kill();
  struct Case {
    const char* cmd;
    json args;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"look", {{"windowId", (*closing_window)["windowId"]}}, "window_not_found"},
      {"act", {{"action", "click"}, {"lookId", "look-unknown-1"}, {"target", {{"x", 1}, {"y", 1}}}}, "unknown_look"},
      {"act", {{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"ref", "e999999"}}}}, "unknown_ref"},
      {"act", {{"action", "fly"}, {"lookId", look["lookId"]}}, "invalid_action"},
      {"act", {{"action", "click"}, {"lookId", look["lookId"]}}, "invalid_target"},
      {"act", {{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"x", -50}, {"y", 5}}}}, "target_outside_window"},
      {"act", {{"action", "key"}, {"lookId", look["lookId"]}, {"key", "ctrl+nosuchkey"}}, "invalid_arguments"},
      {"actBatch", {{"lookId", look["lookId"]}, {"actions", {{{"action", "move"}, {"target", {{"x", 5}, {"y", 5}}}}, 7}}}, "invalid_action"},
      {"atspiReadText", {{"ref", "e999999"}}, "unknown_ref"},
      {"axReadText", json::object(), "unsupported_on_linux"},
      {"uiaWaitFor", json::object(), "unsupported_on_linux"},
      {"openBrowserLocation", {{"url", "file:///etc/passwd"}}, "invalid_arguments"},
      {"openBrowserLocation", {{"url", "javascript:alert(1)"}}, "invalid_arguments"},
      {"hitTest", {{"x", "3"}}, "invalid_arguments"},
      // Past the X display's 16-bit coordinates: refused rather than wrapped to another point.
      {"hitTest", {{"x", 70000}, {"y", 5}}, "invalid_arguments"},
      {"hitTest", {{"x", 5}, {"y", -32769}}, "invalid_arguments"},
      {"hitTest", {{"x", 1e300}, {"y", 5}}, "invalid_arguments"},
      {"nosuchcommand", json::object(), "unknown_command"},
  };
  for (const Case& c : cases) {
    json answer = helper->ask(c.cmd, c.args);
    EXPECT_EQ(answer["ok"], false) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(answer["error"]["code"], c.code) << c.cmd << " " << c.args.dump() << " -> " << answer.dump();
    EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
  }
  // The batch's second item is the number 7, not an object. The message names it as action 1,
  // counting from zero.
  json batch = helper->ask("actBatch", {{"lookId", look["lookId"]}, {"actions", {{{"action", "move"}, {"target", {{"x", 5}, {"y", 5}}}}, 7}}});
  EXPECT_TRUE(batch["error"]["message"].get<std::string>().starts_with("action 1: ")) << batch.dump();
  // The range's own ends are points of the display, here with nothing there.
  EXPECT_EQ(helper->result("hitTest", {{"x", 32767}, {"y", -32768}})["hit"], nullptr);
  json unsupported = helper->ask("axWaitFor");
  // The message for a command from another platform names its Linux counterpart.
  EXPECT_NE(unsupported["error"]["message"].get<std::string>().find("atspiWaitFor"), std::string::npos);
}

TEST_F(Desktop, WithAccessibilityOffTheScreenStillServesAndTreeCommandsSaySo) {
  json window = widgets_window();
  // No session bus, so no accessibility bus: as on a desktop whose accessibility is off.
  Helper blind({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}, {"AT_SPI_BUS_ADDRESS"});
  ASSERT_TRUE(blind.ready());
  json permissions = blind.result("checkPermissions");
  EXPECT_EQ(permissions["accessibility"], false);
  EXPECT_EQ(permissions["screenRecording"], true);
  EXPECT_EQ(blind.result("diagnostics")["accessibility"], false);
  for (auto [cmd, args] : {std::pair{"focusedElement", json::object()},
                           {"atspiReadText", json{{"windowId", window["windowId"]}}},
                           {"atspiWaitFor", json{{"windowId", window["windowId"]}, {"name", "Press me"}}}}) {
    json answer = blind.ask(cmd, args);
    EXPECT_EQ(answer["error"]["code"], "accessibility_unavailable") << cmd << ": " << answer.dump();
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("accessibility"), std::string::npos) << answer.dump();
  }
  // What comes from the X server still does: the window, without refs, and its pixels.
  bool listed = false;
  for (const json& item : blind.result("listWindows"))
    if (item["windowId"] == window["windowId"]) listed = !item.contains("windowRef") && item["pid"] == widgets->pid();
  EXPECT_TRUE(listed);
  json look = blind.result("look", {{"windowId", window["windowId"]}});
  EXPECT_TRUE(decode_look_image(look));
  // Without a tree, the look has pixels but a null outline.
  EXPECT_EQ(look["outline"], nullptr);
  // With no outline there are no refs to resolve, so a click by ref must fail.
  json click = blind.ask("act", {{"action", "click"}, {"lookId", look["lookId"]}, {"target", {{"ref", "e1"}}}});
  EXPECT_EQ(click["ok"], false) << click.dump();
}

TEST_F(Desktop, WaitsEndAtTheirOwnLimit) {
  json look = look_at(widgets_window());
  auto start = std::chrono::steady_clock::now();
  json waited = helper->result("atspiWaitFor", {{"lookId", look["lookId"]}, {"name", "Never shown"}, {"timeoutMs", 300}});
  EXPECT_EQ(waited["found"], false);
  // The wait lasts at least its own 300 ms limit and ends well within 20 s.
  EXPECT_GE(waited["waitedMs"].get<int>(), 300);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(Desktop, OpensHttpLocationsInTheDefaultBrowser) {
  const char* home = std::getenv("HOME");
  std::string log = std::string(home) + "/browser.log";
  std::string script = std::string(home) + "/browser.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log << "'\n";
  // owner_all makes the script executable.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // `%u` hands the URL to the script. The entry claims the http and https scheme handlers.
  write_desktop_entry("test-browser", "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + script +
                                          " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  std::string config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::create_directories(config);
  // Makes the entry above the default handler for both schemes.
  std::ofstream(config + "/mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
                                              "x-scheme-handler/http=test-browser.desktop\n";
  // A fresh helper reads the new defaults.
  Helper fresh;
  ASSERT_TRUE(fresh.ready());
  json opened = fresh.result("openBrowserLocation", {{"url", "https://example.com/path?q=1"}});
  EXPECT_EQ(opened["opened"], true);
  // Waits for the script to write its first line: the URL as the browser was given it.
  auto logged = until([&]() -> std::optional<json> {
    std::ifstream in(log);
    std::string line;
    return std::getline(in, line) ? std::optional<json>(line) : std::nullopt;
  });
  ASSERT_TRUE(logged);
  EXPECT_EQ(*logged, "https://example.com/path?q=1");
}

TEST_F(Desktop, EndsCleanlyOnTerminationAndRemovesItsSocket) {
  Helper fresh;
  ASSERT_TRUE(fresh.ready());
  json look = fresh.result("look", {{"windowId", widgets_window()["windowId"]}});
  EXPECT_TRUE(look.contains("outline"));
  // Under the sanitizers a leak or an error at exit turns into a failing status here.
  EXPECT_EQ(fresh.process().terminate(), 0);
  // The socket file is gone after exit.
  EXPECT_FALSE(std::filesystem::exists(fresh.socket_path()));
}

}  // namespace
}  // namespace helper_test
