// The pages of the real context, checked from inside their windows: the policy of the window
// "main" stops inline script, eval, frames and form submission, and the overlay's page reaches
// no service at all.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <framework/app.hpp>
#include <nlohmann/json.hpp>

#include "agent_cursor.hpp"
#include "support/page_driver.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using page_test::in_page;
using page_test::loaded;

// Runs every scenario in this file under one application identifier.
void with_app(std::function<void(const framework::AppHandle&)> scenario) {
  page_test::with_app("io.corvanta.client.policytest", std::move(scenario));
}

// Each attempt of the page under its policy, with the violations the policy reported.
constexpr const char* attempts = R"js(
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
const settle = () => new Promise((done) => setTimeout(done, 300));
const r = {};

const inline = document.createElement("script");
inline.textContent = "window.__inlineRan = true;";
document.body.appendChild(inline);
r.inlineScript = window.__inlineRan === true;

try { r.evalRan = eval("1 + 1") === 2; } catch (e) { r.evalRan = false; r.evalError = e.name; }
try { r.functionRan = new Function("return 2")() === 2; } catch (e) { r.functionRan = false; }

const frame = document.createElement("iframe");
frame.src = "/index.html";
document.body.appendChild(frame);

const form = document.createElement("form");
form.method = "post";
form.action = "/submitted";
form.target = "_self";
document.body.appendChild(form);
form.submit();

await settle();
r.frameLoaded = (() => { try { return frame.contentDocument?.getElementById("root") != null; } catch { return false; } })();
r.stillHere = location.pathname;
r.violations = [...new Set(violations)].sort();
return r;
)js";

TEST(PagePolicy, MainBlocksInlineScriptEvalFramesAndFormSubmission) {
  with_app([](const framework::AppHandle& app) {
    // Waits until the page has finished loading and #root has content, so the attempts run against
    // the rendered page.
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    // Runs the attempts script in window "main" and returns its result object as JSON; the script
    // waits 300 ms before reading the frame and location.
    json r = in_page(app, "main", attempts);
    ASSERT_TRUE(r.is_object()) << r.dump();
    EXPECT_EQ(r["inlineScript"], false);
    EXPECT_EQ(r["evalRan"], false);
    EXPECT_EQ(r["evalError"], "EvalError");
    EXPECT_EQ(r["functionRan"], false);
    // False means either the frame never loaded or its document could not be read.
    EXPECT_EQ(r["frameLoaded"], false);
    // Submitting the form to /submitted would have navigated away from /index.html.
    EXPECT_EQ(r["stillHere"], "/index.html") << "the form was not submitted";
    // Inline script and eval may be reported as script-src or one of its -elem/-attr parts.
    for (std::string directive : {"form-action", "frame-src", "script-src"}) {
      SCOPED_TRACE(directive);
      const auto& seen = r["violations"];
      // Matches by prefix so that a script-src-elem or script-src-attr report counts as
      // script-src.
      bool reported = std::any_of(seen.begin(), seen.end(),
                                  [&](const json& name) { return name.get<std::string>().starts_with(directive); });
      EXPECT_TRUE(reported) << seen.dump();
    }
  });
}

TEST(PagePolicy, TheOverlaysPageCanCallNoServiceCommand) {
  with_app([](const framework::AppHandle& app) {
    // Creating and showing the overlay makes window "agent-cursor" exist and load its page.
    auto cursor = corvanta::agent_cursor::AgentCursor::create(app, {1ms, 1h});
    cursor->show_at(false, 100, 100);
    // Waits until the overlay page has defined its own global object.
    ASSERT_TRUE(loaded(app, "agent-cursor", "typeof window.__agentCursor === 'object'"));
    // Granted to "main": the same calls pass there, so a refusal here is the window's.
    constexpr const char* calls = R"js(
      const bridge = window[Symbol.for("framework.ipc")];
      if (!bridge) return { bridge: false };
      const attempt = (cmd, args) => bridge.invoke(cmd, args).then(() => "resolved", (e) => "rejected: " + e);
      return {
        bridge: true,
        platform: await attempt("plugin:os|platform", {}),
        listen: await attempt("plugin:event|listen", { event: "computer.status.changed", handler: 1 }),
        storage: await attempt("plugin:secure-storage|get_item", { key: "session" }),
        fetch: await attempt("plugin:http|fetch", { method: "GET", url: "https://127.0.0.1:8788/api/me", headers: [] }),
        open: await attempt("plugin:opener|open_url", { url: "https://example.com/" }),
        version: await attempt("plugin:app|version", {}),
      };
    )js";
    json overlay = in_page(app, "agent-cursor", calls);
    ASSERT_TRUE(overlay.is_object()) << overlay.dump();
    // When the overlay has no bridge at all, it can call nothing, and there is nothing further to
    // check.
    if (overlay["bridge"] == true) {
      for (const char* name : {"platform", "listen", "storage", "fetch", "open", "version"}) {
        SCOPED_TRACE(name);
        // Each call must reject, including the plugin commands that are granted to "main".
        EXPECT_TRUE(overlay[name].get<std::string>().starts_with("rejected: ")) << overlay[name];
      }
    }
    ASSERT_TRUE(loaded(app, "main", "!!window[Symbol.for('framework.ipc')]"));
    // The same bridge in window "main" resolves platform to "linux", so the rejections above come
    // from the window and not the commands.
    EXPECT_EQ(in_page(app, "main", "return window[Symbol.for('framework.ipc')].invoke('plugin:os|platform', {});"), "linux");
  });
}

}  // namespace

namespace {

// Both doors, the command channel and the ipc scheme, admit through one path: the same refusal
// for the overlay, the same declared arguments for window "main".
TEST(PagePolicy, TheClientsOwnCommandsAndTheByteCallsAnswerOnlyWindowMain) {
  with_app([](const framework::AppHandle& app) {
    auto cursor = corvanta::agent_cursor::AgentCursor::create(app, {1ms, 1h});
    cursor->show_at(false, 100, 100);
    ASSERT_TRUE(loaded(app, "agent-cursor", "typeof window.__agentCursor === 'object'"));
    // Both windows must be ready before the same script runs in each.
    ASSERT_TRUE(loaded(app, "main", "!!window[Symbol.for('framework.ipc')]"));
    constexpr const char* calls = R"js(
      const bridge = window[Symbol.for("framework.ipc")];
      const attempt = (cmd, args) => bridge.invoke(cmd, args).then(() => "resolved", (e) => "rejected: " + e);
      const bytes = async (query) => {
        const answer = await fetch("ipc://localhost/" + query, { method: "POST", body: new Uint8Array([1]) });
        return answer.status + " " + await answer.text();
      };
      return {
        pair: await attempt("computer_native_pair", { pairingCode: "crvntc1.x" }),
        status: await attempt("computer_native_status", { refreshPermissions: true }),
        disconnect: await attempt("computer_native_disconnect", {}),
        profiles: await attempt("browser_native_profiles", { launch: true }),
        browserPair: await attempt("browser_native_pair", { profileId: "Default", pairingCode: "crvnt1.x" }),
        read: await bytes("plugin%3Ahttp%7Cfetch_read_body?rid=7"),
        mistyped: await bytes("plugin%3Ahttp%7Cfetch_read_body?rid=seven"),
      };
    )js";
    // The same script runs in both windows, so any difference in results comes from the window
    // alone.
    json overlay = in_page(app, "agent-cursor", calls);
    json main = in_page(app, "main", calls);
    ASSERT_TRUE(overlay.is_object()) << overlay.dump();
    ASSERT_TRUE(main.is_object()) << main.dump();
    const std::pair<const char*, const char*> commands[] = {
        {"pair", "computer_native_pair"},       {"status", "computer_native_status"},
        {"disconnect", "computer_native_disconnect"}, {"profiles", "browser_native_profiles"},
        {"browserPair", "browser_native_pair"},
    };
    for (const auto& [key, command] : commands) {
      SCOPED_TRACE(command);
      // The overlay is refused by the authority with the window message.
      EXPECT_EQ(overlay[key], std::string("rejected: ") + command + " not allowed on window \"agent-cursor\"");
      // This application has no native commands: past the authority, nothing answers them.
      EXPECT_EQ(main[key], std::string("rejected: Command ") + command + " not found");
    }
    EXPECT_EQ(overlay["read"], "403 plugin:http|fetch_read_body not allowed on window \"agent-cursor\"");
    EXPECT_EQ(overlay["mistyped"], "403 plugin:http|fetch_read_body not allowed on window \"agent-cursor\"");
    // In window "main" a numeric rid passes the authority and the argument check; the answer is a
    // 404.
    EXPECT_TRUE(main["read"].get<std::string>().starts_with("404 ")) << main["read"];
    // A non-numeric rid fails the declared argument type, so window "main" gets 400 naming `rid`.
    EXPECT_TRUE(main["mistyped"].get<std::string>().starts_with("400 invalid args `rid`")) << main["mistyped"];
  });
}

}  // namespace
