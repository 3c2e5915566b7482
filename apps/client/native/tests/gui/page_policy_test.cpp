// The pages of the real context, checked from inside their windows: the policy of the window
// "main" stops inline script, eval, frames and form submission, and the overlay's page reaches
// no service at all.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent_cursor.hpp"
#include "context/configuration.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto deadline = 20s;

// Runs `scenario` on a thread of its own while the application's main loop runs on this one.
void with_app(std::function<void(const framework::AppHandle&)> scenario) {
  framework::Context context = corvanta::context::build_context(framework::embedded_assets());
  context.identifier = "io.corvanta.client.policytest";
  char name[] = "page_policy_test";
  char* argv[] = {name, nullptr};
  // The services of the client, so a refusal is the authority's and not a missing command.
  framework::Builder builder;
  builder.plugin(framework::plugins::os())
      .plugin(framework::plugins::secure_storage())
      .plugin(framework::plugins::http())
      .plugin(framework::plugins::opener());
  auto built = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(built.ok()) << built.error();
  auto app = std::move(built).value();
  std::thread driver;
  app->run([&](const framework::AppHandle& handle, framework::RunEvent event) {
    if (event != framework::RunEvent::Ready) return;
    driver = std::thread([handle, scenario] {
      scenario(handle);
      handle.exit();
    });
  });
  driver.join();
}

// Runs a function body in the page of window `label` and gives its result (a promise is
// awaited) as parsed JSON; a string starting "error:" when the call itself failed.
json in_page(const framework::AppHandle& app, std::string label, std::string body) {
  auto reply = std::make_shared<std::promise<std::string>>();
  auto result = reply->get_future();
  app.run_on_main_thread([app, label, body, reply] {
    auto window = app.get_window(label);
    if (!window) return reply->set_value("\"error: no window\"");
    auto* view = WEBKIT_WEB_VIEW(window->native_web_view());
    auto* held = new std::shared_ptr<std::promise<std::string>>(reply);
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* outcome, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> held(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
          if (!value) {
            (*held)->set_value(json(std::string("error: ") + error->message).dump());
            g_error_free(error);
            return;
          }
          char* text = jsc_value_to_json(value, 0);
          (*held)->set_value(text ? text : "null");
          g_free(text);
          g_object_unref(value);
        },
        held);
  });
  if (result.wait_for(deadline) != std::future_status::ready) return "error: no answer";
  return json::parse(result.get(), nullptr, false);
}

// Waits until the page of `label` has run `ready` to true; the deadline fails the test.
bool loaded(const framework::AppHandle& app, const std::string& label, const std::string& ready) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (in_page(app, label, "return " + ready + ";") == true) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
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
    ASSERT_TRUE(loaded(app, "main", "document.readyState === 'complete' && !!document.querySelector('#root *')"));
    json r = in_page(app, "main", attempts);
    ASSERT_TRUE(r.is_object()) << r.dump();
    EXPECT_EQ(r["inlineScript"], false);
    EXPECT_EQ(r["evalRan"], false);
    EXPECT_EQ(r["evalError"], "EvalError");
    EXPECT_EQ(r["functionRan"], false);
    EXPECT_EQ(r["frameLoaded"], false);
    EXPECT_EQ(r["stillHere"], "/index.html") << "the form was not submitted";
    // Inline script and eval may be reported as script-src or one of its -elem/-attr parts.
    for (std::string directive : {"form-action", "frame-src", "script-src"}) {
      SCOPED_TRACE(directive);
      const auto& seen = r["violations"];
      bool reported = std::any_of(seen.begin(), seen.end(),
                                  [&](const json& name) { return name.get<std::string>().starts_with(directive); });
      EXPECT_TRUE(reported) << seen.dump();
    }
  });
}

TEST(PagePolicy, TheOverlaysPageCanCallNoServiceCommand) {
  with_app([](const framework::AppHandle& app) {
    auto cursor = corvanta::agent_cursor::AgentCursor::create(app, {1ms, 1h});
    cursor->show_at(false, 100, 100);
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
    if (overlay["bridge"] == true) {
      for (const char* name : {"platform", "listen", "storage", "fetch", "open", "version"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(overlay[name].get<std::string>().starts_with("rejected: ")) << overlay[name];
      }
    }
    ASSERT_TRUE(loaded(app, "main", "!!window[Symbol.for('framework.ipc')]"));
    EXPECT_EQ(in_page(app, "main", "return window[Symbol.for('framework.ipc')].invoke('plugin:os|platform', {});"), "linux");
  });
}

}  // namespace
