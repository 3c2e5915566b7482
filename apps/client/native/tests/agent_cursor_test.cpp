// The agent cursor's rules over a fake host: a main-thread queue that the test drains, a window
// that logs the requests it carries out, and a clock that moves only when the test says so.
#include "agent_cursor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <deque>
#include <cstdio>
#include <map>

#include "agent_cursor/cursor_host.hpp"

namespace corvanta::agent_cursor {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using ::testing::ElementsAre;

// Declared ahead because FakeWindow's methods push onto the host's queue and log, which are
// defined after it.
class FakeHost;

// Two decimals keep logged positions comparable as strings, since the log and the expectations
// both pass through this one format: at(98, 198) is "at 98.00,198.00".
std::string at(double x, double y) {
  char text[64];
  std::snprintf(text, sizeof text, "at %.2f,%.2f", x, y);
  return text;
}

// Every window call is queued on the host's main-thread queue and takes effect, and is logged,
// only when the test settles, so the log shows the order in which the main thread carries things
// out.
class FakeWindow final : public CursorWindow {
 public:
  explicit FakeWindow(FakeHost& host) : host_(host) {}
  void show() override;
  void hide() override;
  void set_position(double x, double y) override;
  void set_size(double width, double height) override;
  void set_ignore_cursor_events(bool ignore) override;
  void eval(std::string script) override;
  bool visible = false;

 private:
  FakeHost& host_;
};

// How run_on_main_thread treats posted work: it queues the work, refuses it by returning false, or
// accepts it and throws it away.
enum class Posting { Runs, Refused, Dropped };

class FakeHost final : public CursorHost {
 public:
  std::shared_ptr<CursorWindow> find_window() override { return window; }

  bool run_on_main_thread(std::function<void()> work) override {
    if (posting == Posting::Refused) return false;
    if (posting == Posting::Dropped) return true;  // destroyed unrun
    main_queue.push_back(std::move(work));
    return true;
  }

  void spawn(asio::awaitable<void> task) override {
    asio::co_spawn(io, std::move(task), [](std::exception_ptr failure) {
      if (failure) ADD_FAILURE() << "a move task failed";
    });
  }

  // A sleep never ends by the timer's own clock: its deadline is the largest time point, and it
  // wakes only when advance cancels it; as_tuple keeps that cancellation from being thrown into
  // the move.
  asio::awaitable<void> sleep(nanoseconds duration) override {
    auto timer = std::make_shared<asio::steady_timer>(io, asio::steady_timer::time_point::max());
    sleepers.emplace(now + duration, timer);
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  }

  std::shared_ptr<CursorWindow> create_window(const framework::WindowConfig& config) override {
    builds.push_back(config);
    log.push_back("build");
    // A failed build still counts in builds and in the log, but leaves window unchanged.
    if (fail_builds) return nullptr;
    auto built = std::make_shared<FakeWindow>(*this);
    window = built;
    return built;
  }

  // Runs the runtime and the main thread until neither has anything left to do.
  void settle() {
    // Rounds alternate between the runtime and the main queue, since work in one often posts to
    // the other; a round that runs nothing ends the loop, and 1000 rounds without rest fail the
    // test.
    for (int round = 0; round < 1000; ++round) {
      // restart is needed because poll leaves the context stopped once it runs out of work.
      io.restart();
      bool ran = io.poll() > 0;
      while (!main_queue.empty()) {
        auto work = std::move(main_queue.front());
        main_queue.pop_front();
        work();
        ran = true;
      }
      if (!ran) return;
    }
    FAIL() << "the cursor never settled";
  }

  // Moves the clock on, waking every sleeper whose time has come, in order.
  void advance(nanoseconds duration) {
    settle();
    auto until = now + duration;
    // Each wake sets now to that sleeper's time before settling, so a sleep begun meanwhile is
    // measured from there; sleepers sharing a time wake in the order they slept.
    while (!sleepers.empty() && sleepers.begin()->first <= until) {
      auto [at, timer] = *sleepers.begin();
      sleepers.erase(sleepers.begin());
      now = at;
      timer->cancel();
      settle();
    }
    // Whatever the wakes, the clock ends exactly at the requested time.
    now = until;
  }

  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  asio::io_context io;
  nanoseconds now{0};
  std::multimap<nanoseconds, std::shared_ptr<asio::steady_timer>> sleepers;
  std::deque<std::function<void()>> main_queue;
  Posting posting = Posting::Runs;
  bool fail_builds = false;
  std::shared_ptr<FakeWindow> window;
  std::vector<framework::WindowConfig> builds;
  std::vector<std::string> log;
};

void FakeWindow::show() {
  host_.main_queue.push_back([this] {
    visible = true;
    host_.log.push_back("show");
  });
}
void FakeWindow::hide() {
  host_.main_queue.push_back([this] {
    visible = false;
    host_.log.push_back("hide");
  });
}
void FakeWindow::set_position(double x, double y) {
  host_.main_queue.push_back([this, x, y] { host_.log.push_back(at(x, y)); });
}
void FakeWindow::set_size(double width, double height) {
  host_.main_queue.push_back([this, width, height] {
    host_.log.push_back("size " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
  });
}
void FakeWindow::set_ignore_cursor_events(bool ignore) {
  host_.main_queue.push_back([this, ignore] { host_.log.push_back(ignore ? "ignore input" : "take input"); });
}
void FakeWindow::eval(std::string script) {
  host_.main_queue.push_back([this, script] { host_.log.push_back("eval " + script); });
}

// With a 25 ms step a glide is six positions, the first at once when shown and five more one step
// apart, which is why glide is 5 steps.
constexpr auto step = 25ms;
constexpr auto hide_after = 6s;
constexpr auto glide = 5 * step;

// A glide whose start is its target: six steps on the same point, each 2 left of and above the
// target, as every logged position is.
std::vector<std::string> still_glide(double x, double y) { return std::vector<std::string>(6, at(x - 2, y - 2)); }

class AgentCursorRules : public ::testing::Test {
 protected:
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<AgentCursor> cursor = AgentCursor::create(host, CursorTimings{step, hide_after});

  // A move still waiting to hide holds the fake host, whose loop holds the move: let it end.
  void TearDown() override { host->advance(hide_after * 2); }

  // Shows the cursor at a point and lets its glide run to the end.
  void show_and_glide(bool press, double x, double y) {
    cursor->show_at(press, x, y);
    host->advance(glide);
  }
};

TEST(AgentCursorWindow, OverlayIsSmallTransparentHiddenAndOnTopEverywhere) {
  auto config = overlay_window_config();
  EXPECT_EQ(config.label, "agent-cursor");
  EXPECT_EQ(config.page, "agent-cursor.html");
  EXPECT_EQ(config.title, "");
  EXPECT_EQ(config.width, 96);
  EXPECT_EQ(config.height, 72);
  EXPECT_FALSE(config.resizable);
  EXPECT_FALSE(config.decorations);
  EXPECT_TRUE(config.transparent);
  EXPECT_TRUE(config.always_on_top);
  EXPECT_FALSE(config.visible);
  EXPECT_FALSE(config.focused);
  EXPECT_TRUE(config.visible_on_all_workspaces);
  EXPECT_FALSE(config.shadow);
  EXPECT_TRUE(config.skip_taskbar);
  EXPECT_FALSE(config.min_width);
  EXPECT_FALSE(config.min_height);
}

TEST_F(AgentCursorRules, FirstShowBuildsTheWindowAndShowsItAtTheTargetWithoutGlide) {
  cursor->show_at(false, 100, 200);
  host->settle();
  ASSERT_EQ(host->builds.size(), 1u);
  // The first show builds the window, makes it ignore input and sizes it, then places it at the
  // target, shows it and takes the first step there; the other five steps follow over the glide.
  EXPECT_THAT(host->take_log(), ElementsAre("build", "ignore input", "size 96x72", at(98, 198), "show", at(98, 198)));
  host->advance(glide);
  EXPECT_EQ(host->take_log(), std::vector<std::string>(5, at(98, 198)));
  EXPECT_EQ(cursor->state().last_target, (CursorPoint{100, 200}));

  // The hide comes exactly hide_after after the last step, and not a nanosecond sooner.
  host->advance(hide_after - 1ns);
  EXPECT_TRUE(host->take_log().empty());
  host->advance(1ns);
  EXPECT_THAT(host->take_log(), ElementsAre("hide"));
  EXPECT_EQ(cursor->state().generation, 1u);
}

TEST_F(AgentCursorRules, StepsAreSpacedByTheStepAndFollowSmoothstep) {
  show_and_glide(false, 0, 0);
  host->advance(1s);
  host->take_log();
  cursor->show_at(false, 600, 300);
  // Smoothstep 3t²−2t³ at t = k/6: t = 1/6 gives 2/27 ≈ 0.0741, so the first step toward (600,
  // 300) lands near (42.44, 20.22) after the offset of 2.
  const double factors[] = {0.0741, 0.2593, 0.5, 0.7407, 0.9259, 1};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k + 1);
    if (k > 0) {
      host->advance(step - 1ns);
      EXPECT_TRUE(host->take_log().empty());
      host->advance(1ns);
    }
    host->settle();
    auto entries = host->take_log();
    if (k == 0) {
      ASSERT_GE(entries.size(), 2u);
      EXPECT_EQ(entries[0], at(-2, -2));  // placed at the start before it is shown
      EXPECT_EQ(entries[1], "show");
      entries.erase(entries.begin(), entries.begin() + 2);
    }
    ASSERT_EQ(entries.size(), 1u);
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(entries[0].c_str(), "at %lf,%lf", &x, &y), 2);
    // The tolerance, 0.06 in x, covers the four decimals the factors are rounded to.
    EXPECT_NEAR(x, factors[k] * 600 - 2, 0.0001 * 600);
    EXPECT_NEAR(y, factors[k] * 300 - 2, 0.0001 * 300);
  }
}

TEST_F(AgentCursorRules, SecondShowDuringTheWaitGlidesFromTheFirstTargetAndOnlyTheLastHides) {
  show_and_glide(false, 100, 200);
  host->advance(2s);
  host->take_log();
  show_and_glide(false, 400, 500);
  // Eight entries: placement at the first target, show, and six steps ending at the new target.
  auto entries = host->take_log();
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0], at(98, 198));
  EXPECT_EQ(entries[1], "show");
  EXPECT_NE(entries[2], at(398, 498));
  EXPECT_EQ(entries[7], at(398, 498));
  EXPECT_EQ(cursor->state().generation, 2u);

  // By now the first move's six-second wait has passed, but a newer show superseded it, so it does
  // not hide; only the second move's wait, 2 s later, does.
  host->advance(hide_after - 2s);  // the first move's wait ends
  EXPECT_TRUE(host->take_log().empty());
  host->advance(2s);
  EXPECT_THAT(host->take_log(), ElementsAre("hide"));
}

TEST_F(AgentCursorRules, HideDuringTheWaitHidesAtOnceAndTheMoveLeavesItHidden) {
  show_and_glide(false, 100, 200);
  host->advance(1s);
  host->take_log();
  cursor->hide();
  host->settle();
  EXPECT_THAT(host->take_log(), ElementsAre("hide"));
  EXPECT_FALSE(host->window->visible);
  host->advance(hide_after);
  EXPECT_TRUE(host->take_log().empty());
  // A hide counts as a move of its own, so one show and one hide give generation 2, and the last
  // target is kept.
  EXPECT_EQ(cursor->state().generation, 2u);
  EXPECT_EQ(cursor->state().last_target, (CursorPoint{100, 200}));
}

TEST_F(AgentCursorRules, HideBeforeAnyShowCreatesNothingAndStillCounts) {
  cursor->hide();
  host->advance(hide_after * 2);
  EXPECT_TRUE(host->builds.empty());
  // A hide on a cursor never shown builds nothing and logs nothing, yet still raises the
  // generation.
  EXPECT_TRUE(host->log.empty());
  EXPECT_EQ(cursor->state().generation, 1u);
}

TEST_F(AgentCursorRules, ShowAfterHideAtTheSamePointDoesNotGlide) {
  show_and_glide(false, 100, 200);
  cursor->hide();
  host->settle();
  host->take_log();
  show_and_glide(false, 100, 200);
  auto expected = still_glide(100, 200);
  // Placement and show come first, then six steps that never leave the point.
  expected.insert(expected.begin(), {at(98, 198), "show"});
  EXPECT_EQ(host->take_log(), expected);
}

TEST_F(AgentCursorRules, PressScriptRunsOnceAfterTheLastStepOnlyForPress) {
  for (bool press : {true, false}) {
    SCOPED_TRACE(press);
    show_and_glide(press, 10, 20);
    auto entries = host->take_log();
    auto evals = std::count_if(entries.begin(), entries.end(), [](auto& entry) { return entry.starts_with("eval"); });
    EXPECT_EQ(evals, press ? 1 : 0);
    if (press) EXPECT_EQ(entries.back(), "eval window.__agentCursor && window.__agentCursor.press()");
    host->advance(hide_after);
    host->take_log();
  }
  EXPECT_EQ(press_script.size(), 52u);
}

TEST_F(AgentCursorRules, FailedBuildLeavesNothingAndTheNextShowTriesAgain) {
  struct Case {
    const char* name;
    Posting posting;
    bool fail_builds;
    size_t builds;
  };
  // Refused and dropped work never reaches the build, so those cases build nothing; all three
  // leave no window and no last target.
  const Case cases[] = {
      {"build fails", Posting::Runs, true, 1},
      {"main thread refuses the work", Posting::Refused, false, 0},
      {"main thread drops the work unrun", Posting::Dropped, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<FakeHost>();
    auto cursor = AgentCursor::create(host, CursorTimings{step, hide_after});
    host->posting = c.posting;
    host->fail_builds = c.fail_builds;
    cursor->show_at(true, 100, 200);
    host->advance(hide_after * 2);
    EXPECT_EQ(host->builds.size(), c.builds);
    EXPECT_EQ(host->window, nullptr);
    EXPECT_EQ(host->log, std::vector<std::string>(c.builds, "build"));
    EXPECT_FALSE(cursor->state().last_target);

    host->posting = Posting::Runs;
    host->fail_builds = false;
    host->take_log();
    cursor->show_at(false, 100, 200);
    host->settle();
    // The retry goes through the whole first-show sequence again, build included.
    EXPECT_THAT(host->take_log(), ElementsAre("build", "ignore input", "size 96x72", at(98, 198), "show", at(98, 198)));
    host->advance(hide_after * 2);
  }
}

TEST_F(AgentCursorRules, HideWhileTheWindowIsBeingBuiltKeepsItHidden) {
  cursor->show_at(false, 100, 200);
  host->io.poll();  // the move task has asked the main thread for the window
  ASSERT_EQ(host->main_queue.size(), 1u);
  cursor->hide();  // before the window exists
  host->advance(hide_after * 2);
  // The window is built, told to ignore input and sized, but the pending hide replaces its
  // placement and show.
  EXPECT_THAT(host->take_log(), ElementsAre("build", "ignore input", "size 96x72", "hide"));
  EXPECT_FALSE(host->window->visible);
  EXPECT_FALSE(cursor->state().last_target);
}

TEST_F(AgentCursorRules, HideAskedJustBeforeTheShowIsCarriedOutWins) {
  show_and_glide(false, 100, 200);
  cursor->hide();
  host->settle();
  host->take_log();
  cursor->show_at(false, 300, 300);
  host->io.poll();  // the show waits on the main thread
  cursor->hide();
  host->advance(hide_after * 2);
  // The show still waiting on the main thread is dropped, so only the hide appears.
  EXPECT_THAT(host->take_log(), ElementsAre("hide"));
  EXPECT_FALSE(host->window->visible);
}

TEST_F(AgentCursorRules, GlideUnderWayEndsBeforeTheNextStartsFromItsTarget) {
  show_and_glide(false, 0, 0);
  host->take_log();
  cursor->show_at(true, 600, 0);
  host->advance(2 * step);
  cursor->show_at(false, 600, 600);
  host->advance(2 * glide);
  auto entries = host->take_log();
  // The first glide's six steps and its press, then the second glide from (600, 0).
  ASSERT_EQ(entries.size(), 17u);
  EXPECT_EQ(entries[1], "show");
  EXPECT_EQ(entries[7], at(598, -2));
  EXPECT_EQ(entries[8], "eval " + std::string(press_script));
  EXPECT_EQ(entries[9], at(598, -2));
  EXPECT_EQ(entries[10], "show");
  // The second glide's first step uses the same 2/27 factor: 600·8/108 − 2 ≈ 42.44 in y.
  EXPECT_EQ(entries[11], at(598, 600 * (8.0 / 108) - 2));
  EXPECT_EQ(entries[16], at(598, 598));
}

TEST_F(AgentCursorRules, MovesSupersededBeforeTheyShowAreSkipped) {
  show_and_glide(false, 0, 0);
  host->take_log();
  cursor->show_at(true, 100, 100);
  cursor->show_at(true, 200, 200);
  cursor->show_at(false, 300, 300);
  host->advance(glide);
  auto entries = host->take_log();
  // Only the last of three queued shows runs: placement at the old target, show and six steps to
  // (300, 300), with no press. Each show still advanced the generation, so 1 + 3 = 4.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0], at(-2, -2));
  EXPECT_EQ(entries[1], "show");
  EXPECT_EQ(entries[7], at(298, 298));
  EXPECT_EQ(cursor->state().generation, 4u);
  host->advance(hide_after);
  EXPECT_THAT(host->take_log(), ElementsAre("hide"));
}

}  // namespace
}  // namespace corvanta::agent_cursor
