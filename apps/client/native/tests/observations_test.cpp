/*
 * Exercises ObservationCache. absorb records looks, windows, roots and apps from command results,
 * and resolve_pid finds a process id from request arguments. collect_rects gathers outline rects
 * by ref, and pointer_targets maps a look's image points to screen points. The last test drives
 * the same mapping through Companion::show_pointer into a recording pointer. Most tests feed
 * hand-built results to a fresh cache and read its maps back.
 */
#include <gtest/gtest.h>

#include "computer_companion/companion.hpp"
#include "computer_companion/observations.hpp"
#include "support/companion_support.hpp"

namespace {

using corvanta::computer_companion::ObservationCache;
using corvanta::computer_companion::Rect;
using json = nlohmann::json;

// Builds a look result with lookId and window; update merges extra at the top level, replacing any
// key of the same name.
json look(std::string id, json window, json extra = json::object()) {
  json result = {{"lookId", std::move(id)}, {"window", std::move(window)}};
  result.update(extra);
  return result;
}

TEST(ObservationCache, LookWithoutLookIdChangesNothing) {
  // An empty lookId and a missing one are both ignored, and the window in the result is not
  // learned either.
  for (const json& result : {look("", {{"pid", 20}, {"windowId", 7}}), json{{"window", {{"pid", 20}, {"windowId", 7}}}}}) {
    SCOPED_TRACE(result.dump());
    ObservationCache cache;
    cache.absorb("look", result, std::nullopt);
    EXPECT_TRUE(cache.looks().empty());
    EXPECT_TRUE(cache.windows().empty());
  }
}

TEST(ObservationCache, GivenPidWinsOverTheWindowsPid) {
  ObservationCache cache;
  // The pid passed to absorb, 10, replaces the window's own 20 for the look, the window and the
  // root alike.
  cache.absorb("look", look("L1", {{"pid", 20}, {"windowId", 7}, {"rootRef", "r1"}}), 10);
  EXPECT_EQ(cache.looks().at("L1").pid, 10);
  EXPECT_EQ(cache.windows().at(7), 10);
  EXPECT_EQ(cache.roots().at("r1"), 10);
}

TEST(ObservationCache, LookWithoutPidAnywhereIsDropped) {
  ObservationCache cache;
  // With no pid passed and none in the window, nothing is kept, not even the window id.
  cache.absorb("screenshot", look("L1", {{"windowId", 7}}), std::nullopt);
  EXPECT_TRUE(cache.looks().empty());
  EXPECT_TRUE(cache.windows().empty());
}

TEST(ObservationCache, ImageSizeFallsBackToTheFrameAndNeverBelowOne) {
  struct Case {
    json window;
    json extra;
    double width, height;
  };
  // A 0.5 by 0 frame gives 1 by 1, and no frame also gives 1 by 1. In the last case, the image's
  // height of -3 falls back to the frame's 600 while its width of 1600 is kept.
  const Case cases[] = {
      {{{"pid", 1}, {"framePoints", {{"x", 0}, {"y", 0}, {"w", 800}, {"h", 600}}}}, json::object(), 800, 600},
      {{{"pid", 1}, {"framePoints", {{"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 0}}}}, json::object(), 1, 1},
      {{{"pid", 1}}, json::object(), 1, 1},
      {{{"pid", 1}, {"framePoints", {{"x", 0}, {"y", 0}, {"w", 800}, {"h", 600}}}},
       {{"image", {{"width", 1600}, {"height", -3}}}}, 1600, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.dump() + c.extra.dump());
    ObservationCache cache;
    cache.absorb("look", look("L", c.window, c.extra), std::nullopt);
    EXPECT_DOUBLE_EQ(cache.looks().at("L").image_width, c.width);
    EXPECT_DOUBLE_EQ(cache.looks().at("L").image_height, c.height);
  }
}

TEST(ObservationCache, KeepsAtMost64LooksAndAReplacedLookKeepsItsAge) {
  ObservationCache cache;
  cache.absorb("look", look("look-0", {{"pid", 1}}), std::nullopt);
  // look-0 through look-63 fill the cache to 64. Absorbing look-0 again changes its pid to 2 but
  // leaves it first in age order, so look-64 then evicts it.
  for (int i = 1; i < 64; ++i) cache.absorb("look", look("look-" + std::to_string(i), {{"pid", 1}}), std::nullopt);
  cache.absorb("look", look("look-0", {{"pid", 2}}), std::nullopt);
  EXPECT_EQ(cache.look_order().front(), "look-0");
  EXPECT_EQ(cache.looks().at("look-0").pid, 2);

  cache.absorb("look", look("look-64", {{"pid", 1}}), std::nullopt);
  EXPECT_EQ(cache.looks().size(), 64u);
  EXPECT_EQ(cache.look_order().size(), 64u);
  EXPECT_FALSE(cache.looks().contains("look-0"));
  EXPECT_EQ(cache.resolve_pid(json{{"lookId", "look-0"}}), std::nullopt);
  EXPECT_EQ(cache.resolve_pid(json{{"lookId", "look-1"}}), 1);
}

TEST(ObservationCache, OnlySigned64BitIntegersAreProcessIds) {
  ObservationCache cache;
  cache.absorb("listWindows", json::array({{{"pid", 5}, {"windowId", 9}}}), std::nullopt);
  // The string, the fraction, the floating-point 1e3, 2^63 (past the signed range), null and true
  // are all ignored, so the pid comes from window 9. Negative and maximum signed values are taken
  // as given.
  const json not_ids[] = {"5", 5.5, 1e3, json(9223372036854775808ull), nullptr, true};
  for (const json& pid : not_ids) {
    SCOPED_TRACE(pid.dump());
    EXPECT_EQ(cache.resolve_pid(json{{"pid", pid}, {"windowId", 9}}), 5);
  }
  EXPECT_EQ(cache.resolve_pid(json{{"pid", -4}, {"windowId", 9}}), -4);
  EXPECT_EQ(cache.resolve_pid(json{{"pid", 9223372036854775807ll}}), 9223372036854775807ll);
}

TEST(ObservationCache, ResolvesThroughEachKindOfReferenceInOrder) {
  ObservationCache cache;
  cache.absorb("listRoots", json{{"roots", {{{"pid", 1}, {"windowId", 10}, {"rootRef", "root-a"}, {"windowRef", "win-a"}}}}},
               std::nullopt);
  cache.absorb("look", look("L2", {{"pid", 2}}), std::nullopt);
  struct Case {
    json args;
    std::optional<std::int64_t> pid;
  };
  // The cases try a known windowId, an unknown windowId falling through to rootRef, then
  // windowRef, lookId, baseLookId, and an unknown rootRef falling through to baseLookId. Within
  // actions, the first entry that resolves wins, and no match or non-object arguments give no pid.
  const Case cases[] = {
      {{{"windowId", 10}}, 1},
      {{{"windowId", 11}, {"rootRef", "root-a"}}, 1},
      {{{"windowRef", "win-a"}}, 1},
      {{{"lookId", "L2"}}, 2},
      {{{"baseLookId", "L2"}}, 2},
      {{{"rootRef", "root-b"}, {"baseLookId", "L2"}}, 2},
      {{{"actions", {{{"rootRef", "unknown"}}, {{"rootRef", "root-a"}}}}}, 1},
      {{{"actions", {{{"lookId", "L2"}}, {{"rootRef", "root-a"}}}}}, 2},
      {{{"actions", json::array()}}, std::nullopt},
      {{{"rootRef", "nothing"}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(cache.resolve_pid(c.args), c.pid);
  }
}

TEST(ObservationCache, DeeplyNestedActionsDoNotExhaustTheStack) {
  ObservationCache cache;
  json args = {{"pid", 3}};
  // Wraps the pid in 100,000 levels of actions, moving each level into the next so construction
  // stays linear; resolve_pid must still reach the innermost pid.
  for (int i = 0; i < 100000; ++i) {
    json outer = {{"actions", json::array()}};
    outer["actions"].push_back(std::move(args));
    args = std::move(outer);
  }
  EXPECT_EQ(cache.resolve_pid(args), 3);
}

TEST(ObservationCache, OutlineKeepsTheLastNodeVisitedForARef) {
  json outline = {{"ref", "a"},
                  {"rect", {{"x", 1}, {"y", 1}, {"w", 1}, {"h", 1}}},
                  {"children",
                   {{{"ref", "a"}, {"rect", {{"x", 2}, {"y", 2}, {"w", -5}}}, {"children", {{{"ref", "a"}, {"rect", {{"x", 3}}}}}}},
                    {{"ref", "b"}, {"children", {{{"ref", "c"}, {"rect", {{"x", 4}, {"y", 4}, {"w", 4}, {"h", 4}}}}}}}}}};
  std::map<std::string, Rect> refs;
  corvanta::computer_companion::collect_rects(outline, refs);
  // The expected a is the child's rect, with its missing h and negative w both becoming 0. The
  // grandchild, whose rect has only x, does not replace it, and b has no rect so it is not
  // recorded.
  EXPECT_EQ(refs.at("a"), (Rect{2, 2, 0, 0}));
  EXPECT_FALSE(refs.contains("b"));
  EXPECT_EQ(refs.at("c"), (Rect{4, 4, 4, 4}));
}

TEST(ObservationCache, ListsAreReadFromTheArrayOrItsNamedMember) {
  struct Case {
    std::string command;
    json result;
    bool learns;
  };
  // listWindows and listRoots read a bare array or a roots member but not a windows member, and
  // getFrontmost is read as a single object. hitTest and a differently capitalised command name
  // teach nothing.
  const Case cases[] = {
      {"listWindows", json{{"roots", {{{"pid", 4}, {"windowId", 40}}}}}, true},
      {"listWindows", json{{"windows", {{{"pid", 4}, {"windowId", 40}}}}}, false},
      {"listRoots", json::array({{{"pid", 4}, {"windowId", 40}}}), true},
      {"getFrontmost", json{{"pid", 4}, {"windowId", 40}}, true},
      {"hitTest", json{{"pid", 4}, {"windowId", 40}}, false},
      {"ListWindows", json::array({{{"pid", 4}, {"windowId", 40}}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.result.dump());
    ObservationCache cache;
    cache.absorb(c.command, c.result, std::nullopt);
    EXPECT_EQ(cache.windows().contains(40), c.learns);
  }
}

TEST(ObservationCache, LaterReportsNeverEraseANameOrBundleId) {
  ObservationCache cache;
  cache.absorb("listApps", json::array({{{"pid", 8}, {"appName", "Mail"}, {"bundleId", "com.apple.mail"}}}), std::nullopt);
  // An empty appName does not erase the stored name, and an entry whose pid is the string 9 is
  // skipped. A non-string bundleId from focusedElement does not replace the stored one.
  cache.absorb("listApps", json{{"apps", {{{"pid", 8}, {"appName", ""}}, {{"pid", "9"}, {"appName", "x"}}}}}, std::nullopt);
  cache.absorb("focusedElement", json{{"pid", 8}, {"bundleId", 3}}, std::nullopt);
  auto info = cache.app(8);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->app_name, "Mail");
  EXPECT_EQ(info->bundle_id, "com.apple.mail");
  EXPECT_EQ(cache.apps().size(), 1u);
}

TEST(PointerTargets, MapImagePointsThroughTheLooksFrame) {
  ObservationCache cache;
  cache.absorb("look",
               look("L", {{"pid", 1}, {"framePoints", {{"x", 100}, {"y", 200}, {"w", 800}, {"h", 600}}}},
                    {{"image", {{"width", 1600}, {"height", 1200}}},
                     {"outline", {{"ref", "ok"}, {"rect", {{"x", 400}, {"y", 300}, {"w", 200}, {"h", 100}}}}}}),
               std::nullopt);
  struct Case {
    json args;
    std::vector<std::array<double, 3>> expected;  // press, x, y
  };
  // The frame is 800 by 600 and the image 1600 by 1200, so the scale is 0.5. Point (400, 300) maps
  // to (100 + 200, 200 + 150) = (300, 350), and ref ok's centre (500, 350) maps to (350, 375).
  // click and press are presses, but Click is not.
  const Case cases[] = {
      {{{"lookId", "L"}, {"target", {{"x", 400}, {"y", 300}}}}, {{0, 300, 350}}},
      {{{"lookId", "L"}, {"action", "click"}, {"target", {{"ref", "ok"}}}}, {{1, 350, 375}}},
      {{{"lookId", "L"}, {"action", "press"}, {"target", {{"focus", {{"x", 0}, {"y", 0}}}}}}, {{1, 100, 200}}},
      {{{"lookId", "L"}, {"action", "Click"}, {"target", {{"x", 0}, {"y", 0}}}}, {{0, 100, 200}}},
      {{{"lookId", "L"}, {"target", {{"ref", "missing"}, {"x", 400}, {"y", 300}}}}, {}},
      {{{"lookId", "unknown"}, {"target", {{"x", 1}, {"y", 1}}}}, {}},
      {{{"lookId", "L"}, {"target", {{"x", 1}}}}, {}},
      {{{"actions", json::array()}, {"lookId", "L"}, {"target", {{"x", 1}, {"y", 1}}}}, {}},
      {{{"actions",
         {{{"lookId", "L"}, {"target", {{"x", 0}, {"y", 0}}}}, {{"lookId", "nope"}}, {{"lookId", "L"}, {"action", "click"}, {"target", {{"x", 1600}, {"y", 1200}}}}}}},
       {{0, 100, 200}, {1, 900, 800}}},
  };
  // An unknown ref, an unknown look or a missing y gives no target, even when x and y are present.
  // An empty actions array wins over the top-level target. In a list, each resolvable action gives
  // one target, the unknown look is skipped, and (1600, 1200) maps to (900, 800).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto targets = cache.pointer_targets(c.args);
    ASSERT_EQ(targets.size(), c.expected.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(targets[i].press, c.expected[i][0] != 0);
      EXPECT_DOUBLE_EQ(targets[i].x, c.expected[i][1]);
      EXPECT_DOUBLE_EQ(targets[i].y, c.expected[i][2]);
    }
  }
}

TEST(PointerTargets, ShowPointerMovesTheCompanionsCursorForEachAction) {
  companion_test::TempDir folder;
  auto pointer = std::make_shared<companion_test::RecordingPointer>();
  corvanta::computer_companion::CompanionSettings settings;
  settings.emit = [](std::string_view, const json&) {};
  settings.data_dir = folder.path();
  settings.cache_dir = folder.path();
  settings.cursor = pointer;
  settings.keychain = std::make_shared<companion_test::FakeKeychain>();
  auto companion = corvanta::computer_companion::Companion::create(std::move(settings));
  {
    // The cache is filled under observations_mutex before show_pointer reads it.
    std::lock_guard lock(companion.inner->observations_mutex);
    companion.inner->observations.absorb(
        "look", look("L", {{"pid", 1}, {"framePoints", {{"x", 10}, {"y", 20}, {"w", 100}, {"h", 100}}}}), std::nullopt);
  }
  // With no image in the look, its size falls back to the 100 by 100 frame, giving scale 1. So
  // (50, 50) maps to (60, 70) as a press for click, and (0, 100) maps to (10, 120) without one.
  companion.show_pointer(json{{"actions", {{{"lookId", "L"}, {"action", "click"}, {"target", {{"x", 50}, {"y", 50}}}},
                                           {{"lookId", "L"}, {"target", {{"x", 0}, {"y", 100}}}}}}});
  auto shown = pointer->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].press);
  EXPECT_DOUBLE_EQ(shown[0].x, 60);
  EXPECT_DOUBLE_EQ(shown[0].y, 70);
  EXPECT_FALSE(shown[1].press);
  EXPECT_DOUBLE_EQ(shown[1].x, 10);
  EXPECT_DOUBLE_EQ(shown[1].y, 120);
}

}  // namespace
