// The helper where nothing of the screen can be reached: a pure Wayland session (no X display),
// and no accessibility bus.
#include <gtest/gtest.h>

#include "support/desktop_session.hpp"

namespace helper_test {
namespace {

TEST(NoDisplay, WaylandWithoutXWaylandReportsNoCaptureAndFailsClearly) {
  Helper helper({{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_SESSION_TYPE", "wayland"}},
                {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
  ASSERT_TRUE(helper.ready());
  json permissions = helper.result("checkPermissions");
  EXPECT_EQ(permissions["screenRecording"], false);
  EXPECT_EQ(permissions["screenRecordingCapturable"], false);
  EXPECT_EQ(permissions["displayServer"], "wayland");
  EXPECT_EQ(helper.result("diagnostics")["protocolVersion"], 6);
  for (const char* cmd : {"listWindows", "look", "act", "getMousePosition"}) {
    json answer = helper.ask(cmd, {{"windowId", 1}});
    EXPECT_EQ(answer["error"]["code"], "display_unavailable") << cmd << ": " << answer.dump();
  }
  json text = helper.ask("atspiReadText", {{"ref", "e1"}});
  EXPECT_EQ(text["ok"], false);
}

TEST(NoDisplay, MalformedRequestsAreAnsweredAndTheHelperKeepsServing) {
  Helper helper({}, {"DISPLAY"});
  ASSERT_TRUE(helper.ready());
  json answer = helper.ask("", json::array());  // an object is always sent: check the empty command
  EXPECT_EQ(answer["error"]["code"], "unknown_command");
  EXPECT_EQ(helper.result("diagnostics")["protocolVersion"], 6);
}

}  // namespace
}  // namespace helper_test
