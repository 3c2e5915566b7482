// A real window and web view: the page is served by the asset protocol under its policy, calls
// commands through the channel and receives events.
#include <framework/app.hpp>
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include "support/pages.hpp"
#include "support/run_until.hpp"

namespace {

using testing_support::compress;

using framework::json;

// The inline script would set window.inlineRan, but the policy allows scripts only from the page's
// own origin. The test therefore expects it never runs, while the module /test.js does.
constexpr std::string_view page = R"(<!doctype html><html><head>
<script>window.inlineRan = true;</script>
<script type="module" src="/test.js"></script></head><body></body></html>)";

// Runs as a module, so top-level await works. Each probe catches its own failure into results, so
// one rejected command cannot stop the final report that ends the test. The callback registered
// here answers each event with a second report that carries only an event key.
constexpr std::string_view script = R"(
const b = window[Symbol.for("framework.ipc")];
const results = { inline: window.inlineRan === true, origin: location.origin };
try { eval("1"); results.eval = "ran"; } catch (e) { results.eval = "blocked"; }
try { results.value = await b.invoke("echo", { value: 42 }); } catch (e) { results.value = "rejected " + e; }
try { await b.invoke("fail", {}); results.rejection = "resolved"; } catch (e) { results.rejection = e; }
try { await b.invoke("typed", { flag: "yes" }); results.typed = "ran"; } catch (e) { results.typed = e; }
try { await b.invoke("missing", {}); results.unknown = "resolved"; } catch (e) { results.unknown = e; }
try { await b.invoke("plugin:event|emit", { event: "x" }); results.ungranted = "resolved"; } catch (e) { results.ungranted = e; }
const id = b.register((event) => b.invoke("report", { event }));
await b.invoke("plugin:event|listen", { event: "ping", handler: id });
await b.invoke("report", { results });
)";

TEST(Channel, PageUnderPolicyCallsCommandsAndReceivesEvents) {
  auto html = compress(page);
  auto js = compress(script);
  std::array<framework::StoredAsset, 2> assets{{{"/index.html", html}, {"/test.js", js}}};
  // With no hashes given, no inline script is admitted by hash, so only the policy decides what
  // runs.
  std::array<std::string_view, 0> no_hashes{};
  framework::AssetStore store(assets, no_hashes, {});

  framework::Context context;
  context.identifier = "io.corvanta.framework.test";
  context.product_name = "Test";
  context.version = "1.2.3";
  framework::WindowConfig main;
  main.label = "main";
  main.title = "Test";
  context.windows = {main};
  context.policy = "default-src 'self'; script-src 'self'";
  context.assets = &store;
  // Only plugin:event|listen is granted, to the main window; plugin:event|emit has no grant, so
  // the page's ungranted probe must not resolve.
  context.authority = framework::Authority({{"plugin:event|listen", {{"main"}, true, std::nullopt}}}, {});

  json results;
  json event;
  // Counts runs of typed that passed check_args; the page sends a string where a Boolean is
  // declared, so this must stay 0.
  int ran_typed = 0;
  framework::Builder builder;
  // Returning true means the command was handled. Returning false leaves it to the framework,
  // which rejects an unknown name with the text the unknown probe expects.
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    const auto& command = invoke.request.command;
    if (command == "echo") {
      invoke.responder.resolve(invoke.request.args["value"]);
    } else if (command == "fail") {
      invoke.responder.reject("Could not register Chrome pairing. Reopen Corvanta from Applications and try again.");
    } else if (command == "typed") {
      const std::vector<framework::Arg> args = {{"flag", framework::ArgType::Boolean}};
      // check_args yields an error text only on a mismatch, and that text names the argument, so
      // the command body never runs with a wrong type.
      if (auto error = framework::check_args(invoke.request, args)) {
        invoke.responder.reject(*error);
      } else {
        ++ran_typed;
        invoke.responder.resolve(nullptr);
      }
    } else if (command == "report") {
      // report arrives twice. First it carries results, and the ping is emitted only then, after
      // the page has already awaited its listen. Then it comes from the event callback with event,
      // which ends the run with code 0.
      if (invoke.request.args.contains("results")) {
        results = invoke.request.args["results"];
        app.emit("ping", {{"n", 1}});
      } else {
        event = invoke.request.args["event"];
        app.exit(0);
      }
      invoke.responder.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  });
  // argv needs writable char arrays, hence the named buffer rather than a string literal.
  char name[] = "channel_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(app) << app.error();
  // A code other than 0 is taken to mean the page never reached its final report.
  int code = testing_support::run_until(*app.value(), 20);
  ASSERT_EQ(code, 0) << "the page did not finish";

  EXPECT_EQ(results["origin"], "app://localhost");
  // false because script-src 'self' blocks the inline script.
  EXPECT_EQ(results["inline"], false);
  // Blocked because the policy has no 'unsafe-eval'.
  EXPECT_EQ(results["eval"], "blocked");
  EXPECT_EQ(results["value"], 42);
  EXPECT_EQ(results["rejection"], "Could not register Chrome pairing. Reopen Corvanta from Applications and try again.");
  // Only checks that the rejection names the flag argument, not its full wording.
  EXPECT_NE(results["typed"].get<std::string>().find("flag"), std::string::npos);
  EXPECT_EQ(ran_typed, 0);
  EXPECT_EQ(results["unknown"], "Command missing not found");
  EXPECT_NE(results["ungranted"], "resolved");
  EXPECT_EQ(event["event"], "ping");
  EXPECT_EQ(event["payload"], json({{"n", 1}}));
}

}  // namespace
