// The page extension in real web processes: the bodies the page reads arrive whole and in order
// through it, also with two reads in flight on one body and with more bodies at once than its ring
// has slots, every refusal reads exactly as over
// the command channel, and documents other than the application's own get nothing from it, even
// in a web view without the framework's window guard.
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <framework/testing.hpp>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <thread>

#include "page_extension_host.hpp"
#include "page_extension_protocol.hpp"
#include "support/loopback_server.hpp"
#include "support/pages.hpp"
#include "support/run_until.hpp"

namespace {

using framework::json;
using testing_support::replaced;
using testing_support::Exchange;
using testing_support::LoopbackServer;

// 5 MiB plus 123, that is 5,243,003 bytes, so a body read in pieces of at most 1 MiB ends with a
// short piece.
constexpr size_t body_size = (5u << 20) + 123;
// A body that comes in small parts with pauses between them, so that reads wait for it.
constexpr size_t slow_part = 1000, slow_size = 40 * slow_part;

// One byte per position; the page's JavaScript pattern computes the same value masked with 0xff,
// and both must agree for the byte checks to pass.
std::uint8_t pattern(size_t i) { return std::uint8_t(i * 131 + (i >> 12)); }

// A service whose commands the extension carries, answering each kind of value.
class ProbePlugin : public framework::Plugin {
 public:
  // The name makes each command's full name plugin:probe|<command>, as both the grants and the
  // page use it.
  std::string name() const override { return "probe"; }
  // One command per kind of answer: a JSON value, a rejection with empty text, a large binary
  // answered later, an empty binary, no answer at all, and a command that has no grant.
  std::vector<framework::Command> commands() override {
    return {
        {"echo", {{"value", framework::ArgType::Any}}, [](const framework::AppHandle&, framework::Invoke invoke) {
           invoke.responder.resolve(invoke.request.args["value"]);
         }},
        {"refuse", {}, [](const framework::AppHandle&, framework::Invoke invoke) { invoke.responder.reject(""); }},
        // More bytes than a slot holds, answered later from another thread.
        {"big", {}, [](const framework::AppHandle&, framework::Invoke invoke) {
           // The responder is captured by value so it outlives the handler, which returns before
           // the thread answers.
           std::thread([responder = invoke.responder] {
             // 3 MiB plus one byte, each set from pattern so the page can check every byte.
             std::vector<std::uint8_t> bytes((3u << 20) + 1);
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i);
             responder.resolve(json::binary(std::move(bytes)));
           }).detach();
         }},
        {"empty", {}, [](const framework::AppHandle&, framework::Invoke invoke) { invoke.responder.resolve(json::binary({})); }},
        {"silent", {}, [](const framework::AppHandle&, framework::Invoke) {}},
        {"hidden", {}, [](const framework::AppHandle&, framework::Invoke invoke) { invoke.responder.resolve(1); }},
    };
  }
  // Every probe command is carried, hidden included, so its refusal comes from the missing grant
  // and not from the extension lacking the command.
  void setup_web_context(const framework::AppHandle& app, void*) override {
    for (const char* command : {"echo", "refuse", "big", "empty", "silent", "hidden"})
      framework::detail::carry_by_page_extension(app, std::string("plugin:probe|") + command);
  }
};

// b is the framework's bridge, and channel posts straight to the command channel's message
// handler. refusal formats a channel error like attempt formats a thrown error, so the two paths
// can be compared as equal strings.
constexpr std::string_view helpers = R"(
const b = window[Symbol.for("framework.ipc")];
const channel = (cmd, args) => window.webkit.messageHandlers.framework.postMessage({ cmd, args });
const attempt = async (f) => { try { return await f(); } catch (e) { return "rejected: " + e; } };
const refusal = async (cmd, args) => "rejected: " + (await channel(cmd, args)).error;
)";

// readAll reads pieces until a falsy answer, checks each byte against pattern at its running
// offset, and records the largest piece and whether every piece was a Uint8Array. In this window
// the extension's own entry is expected to be absent from window.
constexpr std::string_view main_script = R"(
const r = {};
r.hidden = window[Symbol.for("framework.ipc.extension")] === undefined;
const open = async (path) => {
  const rid = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@" + path, headers: [] });
  await b.invoke("plugin:http|fetch_send", { rid });
  return rid;
};
const pattern = (i) => (i * 131 + (i >> 12)) & 0xff;
const readAll = async (rid) => {
  let at = 0, good = true, largest = 0, typed = true;
  for (let p; (p = await b.invoke("plugin:http|fetch_read_body", { rid })); ) {
    typed &&= p instanceof Uint8Array;
    largest = Math.max(largest, p.byteLength);
    for (let i = 0; good && i < p.length; i++) good = p[i] === pattern(at + i);
    at += p.length;
  }
  return { bytes: at, good, largest, typed };
};
r.one = await readAll(await open("/api/pattern"));
// Two reads in flight on one body, as the page's fetch keeps them: each gets its own piece, in
// the order asked, also while the first waits for a body that comes slowly.
const readAhead = async (rid) => {
  let at = 0, good = true;
  const next = () => b.invoke("plugin:http|fetch_read_body", { rid });
  const ahead = [next(), next()];
  for (let p; (p = await ahead.shift()); ) {
    ahead.push(next());
    for (let i = 0; good && i < p.length; i++) good = p[i] === pattern(at + i);
    at += p.length;
  }
  await Promise.allSettled(ahead);
  return { bytes: at, good };
};
r.ahead = await readAhead(await open("/api/pattern"));
r.aheadSlow = await readAhead(await open("/api/slow"));
// More bodies at once than the ring has slots.
const rids = await Promise.all(Array.from({ length: 6 }, () => open("/api/pattern")));
r.many = await Promise.all(rids.map(readAll));
const small = await open("/api/small");
r.small = new TextDecoder().decode(await b.invoke("plugin:http|fetch_read_body", { rid: small }));
r.smallEnd = await b.invoke("plugin:http|fetch_read_body", { rid: small });
// A read that waits for bytes ends with the cancellation's text when the body is cancelled.
const stalled = await open("/api/stalled");
r.stalledFirst = "";
while (r.stalledFirst.length < 5) r.stalledFirst += new TextDecoder().decode(await b.invoke("plugin:http|fetch_read_body", { rid: stalled }));
const waiting = attempt(() => b.invoke("plugin:http|fetch_read_body", { rid: stalled }));
await b.invoke("plugin:http|fetch_cancel_body", { rid: stalled });
r.stalledRead = await waiting;
r.unknown = await attempt(() => b.invoke("plugin:http|fetch_read_body", { rid: 999 }));
r.unknownByChannel = await refusal("plugin:http|fetch_read_body", { rid: 999 });
r.badArgs = await attempt(() => b.invoke("plugin:http|fetch_read_body", { rid: "x" }));
r.badArgsByChannel = await refusal("plugin:http|fetch_read_body", { rid: "x" });
// Over the channel the same command still answers its bytes as base64 text.
const viaChannel = await open("/api/small");
const answer = await channel("plugin:http|fetch_read_body", { rid: viaChannel });
r.channelBytes = answer.ok && answer.bytes === true && atob(answer.value) === '{"a":1}';
r.echo = await b.invoke("plugin:probe|echo", { value: { text: "é\u0000\n", list: [1, 2.5, null, true] } });
r.refused = await attempt(() => b.invoke("plugin:probe|refuse", {}));
const big = await b.invoke("plugin:probe|big", {});
r.big = big instanceof Uint8Array && big.length === (3 << 20) + 1 && big.every((v, i) => v === pattern(i));
const empty = await b.invoke("plugin:probe|empty", {});
r.empty = empty instanceof Uint8Array && empty.length === 0;
r.silent = await attempt(() => b.invoke("plugin:probe|silent", {}));
r.ungranted = await attempt(() => b.invoke("plugin:probe|hidden", {}));
r.ungrantedByChannel = await refusal("plugin:probe|hidden", {});
await b.invoke("report", { main: r });
)";

// Runs in the second window, which holds no grants, so the read must be refused the same way on
// both paths.
constexpr std::string_view side_script = R"(
const r = {};
r.read = await attempt(() => b.invoke("plugin:http|fetch_read_body", { rid: 1 }));
r.readByChannel = await refusal("plugin:http|fetch_read_body", { rid: 1 });
await b.invoke("report", { side: r });
)";

TEST(PageExtension, CarriesBodyPiecesWithTheChannelsAnswers) {
  // Each request is served on its own path; any path not matched below gets the 7-byte body
  // {"a":1}.
  LoopbackServer server([&](Exchange& exchange) {
    if (exchange.target == "/api/pattern") {
      exchange.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_size) + "\r\nConnection: close\r\n\r\n");
      std::string block(64 * 1024, '\0');
      // Sent in 64 KiB blocks; a failed write means the client has gone, so sending stops.
      for (size_t sent = 0; sent < body_size;) {
        const size_t n = std::min(block.size(), body_size - sent);
        for (size_t i = 0; i < n; ++i) block[i] = char(pattern(sent + i));
        if (!exchange.write(std::string_view(block).substr(0, n))) break;
        sent += n;
      }
    } else if (exchange.target == "/api/slow") {
      exchange.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(slow_size) + "\r\nConnection: close\r\n\r\n");
      // Forty parts of 1000 bytes with a 3 ms pause after each, so reads keep waiting on bytes not
      // yet sent.
      for (size_t sent = 0; sent < slow_size; sent += slow_part) {
        std::string part(slow_part, '\0');
        for (size_t i = 0; i < slow_part; ++i) part[i] = char(pattern(sent + i));
        if (!exchange.write(part)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    } else if (exchange.target == "/api/stalled") {
      // A few bytes, then nothing until the client goes away.
      exchange.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\nfirst");
      // Holds the connection open until cancelling the body closes it from the client side.
      while (!exchange.peer_closed(100)) {
      }
    } else {
      exchange.write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
    }
  });

  // The main window's script gets the server's origin in place of @SERVER@; the side window's
  // script needs none.
  testing_support::TwoWindowPages pages(replaced(std::string(helpers) + std::string(main_script), "@SERVER@", server.origin()),
                                        std::string(helpers) + std::string(side_script));
  framework::Context context;
  context.identifier = "io.example.page-extension.test";
  context.windows = pages.windows();
  context.policy = "default-src 'self'; script-src 'self'";
  context.assets = pages.store();
  // Scope 1 limits the http commands to URLs under the server's /api/.
  framework::Scope scope{{json{{"url", server.origin() + "/api/*"}}}, {}};
  std::map<std::string, framework::Grant> grants;
  // The http commands are granted to main with scope 1; the probe commands need no scope, and
  // hidden gets no grant at all.
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body"})
    grants[key] = framework::Grant{{"main"}, true, 1};
  for (const char* key : {"plugin:probe|echo", "plugin:probe|refuse", "plugin:probe|big", "plugin:probe|empty", "plugin:probe|silent"})
    grants[key] = framework::Grant{{"main"}, true, std::nullopt};
  context.authority = framework::Authority(grants, {{1, scope}});

  std::map<std::string, int> carried;
  // Counts each command name the extension carried, to show which calls went through it.
  framework::testing::observe_page_extension_calls([&](const std::string& command) { ++carried[command]; });
  json main, side;
  framework::Builder builder;
  builder.plugin(framework::plugins::http()).plugin(std::make_unique<ProbePlugin>());
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    if (invoke.request.command != "report") return false;
    if (invoke.request.args.contains("main")) main = invoke.request.args["main"];
    if (invoke.request.args.contains("side")) side = invoke.request.args["side"];
    // The two windows may report in either order; the run ends only once both have.
    if (!main.is_null() && !side.is_null()) app.exit(0);
    invoke.responder.resolve(nullptr);
    return true;
  });
  char name[] = "page_extension_test";
  char* argv[] = {name, nullptr};
  auto app = builder.build(std::move(context), 1, argv);
  ASSERT_TRUE(app) << app.error();
  const int code = testing_support::run_until(*app.value(), 120);
  // Detached before the assertions so the observer no longer refers to carried.
  framework::testing::observe_page_extension_calls(nullptr);
  ASSERT_EQ(code, 0) << "the pages did not finish: " << main.dump() << side.dump();

  EXPECT_EQ(main["hidden"], true);
  // Pieces are expected to be at most 1 MiB and all Uint8Array.
  const json whole = {{"bytes", body_size}, {"good", true}, {"largest", 1 << 20}, {"typed", true}};
  EXPECT_EQ(main["one"], whole);
  EXPECT_EQ(main["ahead"], json({{"bytes", body_size}, {"good", true}}));
  EXPECT_EQ(main["aheadSlow"], json({{"bytes", slow_size}, {"good", true}}));
  EXPECT_EQ(main["many"], json::array({whole, whole, whole, whole, whole, whole}));
  EXPECT_EQ(main["small"], "{\"a\":1}");
  // The 7-byte body fits in one piece, so the next read answers null.
  EXPECT_EQ(main["smallEnd"], nullptr);
  EXPECT_EQ(main["stalledFirst"], "first");
  EXPECT_EQ(main["stalledRead"], "rejected: The response body was cancelled.");
  EXPECT_TRUE(main["unknown"].get<std::string>().starts_with("rejected: "));
  // The extension must refuse with exactly the channel's text.
  EXPECT_EQ(main["unknown"], main["unknownByChannel"]);
  EXPECT_NE(main["badArgs"].get<std::string>().find("rid"), std::string::npos);
  EXPECT_EQ(main["badArgs"], main["badArgsByChannel"]);
  EXPECT_EQ(main["channelBytes"], true);
  EXPECT_TRUE(side["read"].get<std::string>().starts_with("rejected: "));
  EXPECT_EQ(side["read"], side["readByChannel"]);
  // The UTF-8 bytes of the accented letter, a NUL and a newline; the length 4 is explicit because
  // the literal holds a NUL.
  EXPECT_EQ(main["echo"], json({{"text", std::string("\xc3\xa9\0\n", 4)}, {"list", {1, 2.5, nullptr, true}}}));
  // An empty rejection text comes through as empty, leaving only the page's prefix.
  EXPECT_EQ(main["refused"], "rejected: ");
  EXPECT_EQ(main["big"], true);
  EXPECT_EQ(main["empty"], true);
  // A handler that drops its responder without answering still rejects the page's call.
  EXPECT_EQ(main["silent"], "rejected: The command ended without an answer.");
  EXPECT_TRUE(main["ungranted"].get<std::string>().starts_with("rejected: "));
  EXPECT_EQ(main["ungranted"], main["ungrantedByChannel"]);
  // Every body piece came through the extension, and only what it carries did.
  EXPECT_GE(carried["plugin:http|fetch_read_body"], 7 * 6 + 4);
  // The large answer was carried in one call.
  EXPECT_EQ(carried["plugin:probe|big"], 1);
  // Seven distinct names: the body read and the six probe commands carried above.
  EXPECT_EQ(carried.size(), 7u);
}

// What each document that loads says about the extension's call, by its address.
using Seen = std::map<std::string, std::string>;

// Each document posts its own address and the typeof of the extension's entry, separated by a
// space.
constexpr std::string_view probe_script =
    "<script>window.webkit.messageHandlers.seen.postMessage(location.href + ' ' + typeof "
    "window[Symbol.for('framework.ipc.extension')]);</script>";

// Serves this probe for every app: path. index.html also embeds frame.html, so a same-origin
// subframe is tested too.
void serve_probe(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string body = std::string(probe_script);
  if (path == "/index.html") body += "<iframe src=\"app://localhost/frame.html\"></iframe>";
  // The stream owns the g_strdup copy and frees it with g_free, so body may go out of scope.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), gssize(body.size()), g_free);
  // The request finishes with the stream, after which this function drops its own reference.
  webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), "text/html");
  g_object_unref(stream);
}

// Loads `uri` (or `html` at `uri`) and waits until every document of `documents` has spoken.
void load(WebKitWebView* view, const Seen& seen, const std::string& uri, std::vector<std::string> documents,
          const char* html = nullptr) {
  // With html, the content is loaded as if it came from uri, so a foreign address can be tested
  // without a network.
  if (html)
    webkit_web_view_load_html(view, html, uri.c_str());
  else
    webkit_web_view_load_uri(view, uri.c_str());
  // 20 seconds in microseconds; each iteration blocks until the main loop has something to do.
  const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  auto spoken = [&] { return std::all_of(documents.begin(), documents.end(), [&](auto& d) { return seen.contains(d); }); };
  while (!spoken() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
}

// A bare WebKit context with only the extension loaded, without the framework's window guard.
TEST(PageExtension, OffersItsCallOnlyToTheApplicationsOwnDocuments) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve_probe, nullptr, nullptr);
  // The extension is given the list of commands to carry as its start-up data.
  webkit_web_context_set_web_extensions_directory(context, framework::detail::page_extension_directory().c_str());
  const char* commands[] = {"plugin:http|fetch_read_body", nullptr};
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_strv(commands, -1));
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered with reply, so the signal below carries the detailed signal name seen.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "seen", nullptr);
  Seen seen;
  g_signal_connect(content, "script-message-with-reply-received::seen",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*, gpointer data) {
                     char* text = jsc_value_to_string(value);
                     const std::string_view said(text);
                     // Split at the last space, so an address keeps anything before it.
                     const size_t blank = said.rfind(' ');
                     (*static_cast<Seen*>(data))[std::string(said.substr(0, blank))] = std::string(said.substr(blank + 1));
                     g_free(text);
                     return FALSE;
                   }),
                   &seen);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  const std::string page(probe_script);
  // Waits for the page and its subframe, since both report separately.
  load(view, seen, "app://localhost/index.html", {"app://localhost/index.html", "app://localhost/frame.html"});
  load(view, seen, "app://localhost.example/index.html", {"app://localhost.example/index.html"});
  load(view, seen, "https://foreign.example/", {"https://foreign.example/"}, page.c_str());
  load(view, seen, "app://localhost/other.html", {"app://localhost/other.html"});

  const Seen expected = {
      {"app://localhost/index.html", "object"},
      {"app://localhost/frame.html", "undefined"},
      {"app://localhost.example/index.html", "undefined"},
      {"https://foreign.example/", "undefined"},
      {"app://localhost/other.html", "object"},
  };
  EXPECT_EQ(seen, expected);
  // Destroying the window also destroys the view it contains; the content manager and context
  // references are dropped after.
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
}

}  // namespace
