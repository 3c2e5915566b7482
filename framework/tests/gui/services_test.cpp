// The page's services in a real window: dialogs answered through the test hook, file writing of
// the chosen path only, the opener through a recording program, deep links at launch and later,
// and HTTP against a loopback server with large bodies both ways over the ipc scheme.
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_core.hpp"
#include "support/loopback_server.hpp"
#include "support/pages.hpp"
#include "support/run_until.hpp"

namespace {

using framework::json;
using testing_support::replaced;
using testing_support::Exchange;
using testing_support::LoopbackServer;

// 64 MiB (67,108,864 bytes) is both the upload the page sends as 64 pieces of 1 MiB and the body
// the server sends as 1,024 blocks of 64 KiB.
constexpr size_t big = 64u << 20;

// Reads a whole file as text; a file that cannot be opened reads as an empty string, so the opener
// polling below simply retries until the recorder has written.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Helpers shared by both windows. attempt turns a rejection into a "rejected: " string, so one
// refused call is recorded instead of ending the script. post sends a body to a command over the
// ipc scheme and parses a JSON reply. get returns the reply's bytes, or null on 204, which is what
// ends each body-reading loop.
constexpr std::string_view service_helpers = R"(
const b = window[Symbol.for("framework.ipc")];
const attempt = async (f) => { try { return await f(); } catch (e) { return "rejected: " + e; } };
const ipc = (cmd, q) => "ipc://localhost/" + encodeURIComponent(cmd) + "?" + new URLSearchParams(q);
const post = async (cmd, q, body) => {
  const res = await fetch(ipc(cmd, q), { method: "POST", body });
  const text = await res.text();
  if (!res.ok) throw text;
  return text ? JSON.parse(text) : null;
};
const get = async (cmd, q) => {
  const res = await fetch(ipc(cmd, q));
  if (res.status === 204) return null;
  if (!res.ok) throw await res.text();
  return new Uint8Array(await res.arrayBuffer());
};
)";

// The main window's script, with @DIR@, @SERVER@ and @BIG@ filled in below. The path no dialog
// chose is opened before the save dialog so that it is refused, and the write after close checks
// that the resource is gone. fetch_send is started without awaiting, so the 64 request pieces and
// the final end-marked empty post can stream while it is pending. The deep-link listener is
// registered before the report, because the report is what sets off the second launch.
constexpr std::string_view services_main_script = R"(
const r = {};
const options = { write: true, create: true, truncate: true };
r.confirmed = await attempt(() => b.invoke("plugin:dialog|message", { message: "Sure?", title: "T", kind: "warning", buttons: "OkCancel" }));
r.unchosen = await attempt(() => b.invoke("plugin:fs|open", { path: "@DIR@/other.bin", options }));
r.chosen = await attempt(() => b.invoke("plugin:dialog|save", { title: "Save file", defaultPath: "data.bin" }));
const file = await b.invoke("plugin:fs|open", { path: r.chosen, options });
r.written = [await post("plugin:fs|write", { rid: file }, new TextEncoder().encode("hello ")),
             await post("plugin:fs|write", { rid: file }, new TextEncoder().encode("world"))];
r.closed = await attempt(() => b.invoke("plugin:resources|close", { rid: file }));
r.writeAfterClose = await attempt(() => post("plugin:fs|write", { rid: file }, new Uint8Array([1])));
r.opened = await attempt(() => b.invoke("plugin:opener|open_url", { url: "https://example.com/path?q=1#frag" }));
r.loopback = await attempt(() => b.invoke("plugin:opener|open_url", { url: "http://127.0.0.1:4319/x" }));
r.localhost = await attempt(() => b.invoke("plugin:opener|open_url", { url: "http://localhost:4319/x" }));
r.current = await attempt(() => b.invoke("plugin:deep-link|get_current", {}));
r.platform = await attempt(() => b.invoke("plugin:os|platform", {}));
r.removeItem = await attempt(() => b.invoke("plugin:secure-storage|remove_item", { key: "x" }));

r.refused = await attempt(() => b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/other", headers: [] }));
const up = await b.invoke("plugin:http|fetch", { method: "POST", url: "@SERVER@/api/count", headers: [["content-type", "application/octet-stream"]], hasBody: true, bodyLength: @BIG@ });
const sending = b.invoke("plugin:http|fetch_send", { rid: up });
const piece = new Uint8Array(1 << 20).fill(7);
for (let sent = 0; sent < @BIG@; sent += piece.length) await post("plugin:http|fetch", { rid: up }, piece);
await post("plugin:http|fetch", { rid: up, end: 1 }, new Uint8Array(0));
r.uploadStatus = (await sending).status;
r.uploadReply = "";
for (let p; (p = await get("plugin:http|fetch_read_body", { rid: up })); ) r.uploadReply += new TextDecoder().decode(p);

const down = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/api/big", headers: [], maxRedirections: 0 });
const head = await b.invoke("plugin:http|fetch_send", { rid: down });
r.downloadStatus = head.status;
r.downloaded = 0; r.largestPiece = 0;
for (let p; (p = await get("plugin:http|fetch_read_body", { rid: down })); ) {
  r.downloaded += p.length;
  r.largestPiece = Math.max(r.largestPiece, p.length);
}
r.readAfterEnd = await attempt(() => get("plugin:http|fetch_read_body", { rid: down }));

// The same body read through the command channel: each piece a Uint8Array of at most 1 MiB.
const again = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/api/big", headers: [] });
await b.invoke("plugin:http|fetch_send", { rid: again });
r.channelBytes = 0; r.channelPieces = true;
for (let p; (p = await b.invoke("plugin:http|fetch_read_body", { rid: again })); ) {
  r.channelBytes += p.byteLength;
  r.channelPieces &&= p instanceof Uint8Array && p.byteLength <= (1 << 20) && p[0] === 100 && p[p.length - 1] === 100;
}
r.channelAfterEnd = await attempt(() => b.invoke("plugin:http|fetch_read_body", { rid: again }));

const id = b.register((event) => b.invoke("report", { event }));
await b.invoke("plugin:event|listen", { event: "deep-link://new-url", handler: id });
await b.invoke("report", { results: r });
)";

// The second window's script: it holds no grants, so each call, including a write and a body read
// on resource id 1, is expected to be rejected.
constexpr std::string_view services_side_script = R"(
const r = {};
r.platform = await attempt(() => b.invoke("plugin:os|platform", {}));
r.write = await attempt(() => post("plugin:fs|write", { rid: 1 }, new Uint8Array([1])));
r.read = await attempt(() => get("plugin:http|fetch_read_body", { rid: 1 }));
await b.invoke("report", { side: r });
)";

// Builds a grant for the window labelled main; the optional number picks a scope from the
// Authority's map, where 1 is the opener scope and 2 the HTTP scope.
framework::Grant for_main(std::optional<int> scope = std::nullopt) { return {{"main"}, true, scope}; }

}  // namespace

TEST(Services, ThePageReachesEveryServiceUnderItsGrants) {
  // A directory per process id, cleared first so files from an earlier run cannot satisfy the
  // checks.
  const auto dir = std::filesystem::temp_directory_path() / ("services-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto recorder = dir / "opener.sh";
  // The recorder appends each argument it is given as one line of opened.txt; the checks at the
  // end read that file to see which URLs the opener passed on.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (dir / "opened.txt").string() << "'\n";
  ::chmod(recorder.c_str(), 0755);
  setenv("FRAMEWORK_OPENER", recorder.c_str(), 1);

  std::atomic<size_t> uploaded{0};
  // /api/count reads the whole upload and answers with its byte count. /api/big declares 64 MiB
  // and writes it in 64 KiB blocks, stopping once a write fails. Any other target gets no reply,
  // since out-of-scope URLs are refused before a connection is made.
  LoopbackServer server([&](Exchange& exchange) {
    if (exchange.target == "/api/count") {
      uploaded = exchange.read_body([](std::string_view) {});
      const std::string body = std::to_string(uploaded.load());
      exchange.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    } else if (exchange.target == "/api/big") {
      exchange.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big) + "\r\nConnection: close\r\n\r\n");
      const std::string block(64 * 1024, 'd');
      for (size_t sent = 0; sent < big && exchange.write(block); sent += block.size()) {
      }
    }
  });

  std::string script = std::string(service_helpers) + std::string(services_main_script);
  script = replaced(replaced(replaced(script, "@DIR@", dir.string()), "@SERVER@", server.origin()), "@BIG@", std::to_string(big));
  testing_support::TwoWindowPages pages(script, std::string(service_helpers) + std::string(services_side_script));
  framework::Context context;
  context.identifier = "io.example.services.test";
  context.product_name = "Services";
  context.windows = pages.windows();
  // connect-src must list ipc: for the page's fetch calls to the ipc scheme to be allowed.
  context.policy = "default-src 'self'; script-src 'self'; connect-src 'self' ipc:";
  context.assets = pages.store();
  context.plugin_config = {{"deep-link", {{"desktop", {{"schemes", {"corvanta"}}}}}}};
  framework::Scope http_scope{{json{{"url", server.origin() + "/api/*"}}}, {}};
  framework::Scope opener_scope{{json{{"url", "https://*"}}, json{{"url", "http://127.0.0.1:*"}}}, {}};
  std::map<std::string, framework::Grant> grants;
  for (const char* key : {"plugin:dialog|message", "plugin:dialog|save", "plugin:fs|open", "plugin:fs|write",
                          "plugin:resources|close", "plugin:deep-link|get_current", "plugin:os|platform",
                          "plugin:event|listen"})
    grants[key] = for_main();
  grants["plugin:opener|open_url"] = for_main(1);
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"})
    grants[key] = for_main(2);
  context.authority = framework::Authority(grants, {{1, opener_scope}, {2, http_scope}});

  const std::string chosen = (dir / "chosen.bin").string();
  std::optional<std::string> proposed;
  framework::plugins::DialogAnswers answers;
  // The message dialog is always answered yes; the save dialog records the default path it was
  // offered and answers with chosen.bin.
  answers.message = [](const std::string&) -> std::optional<bool> { return true; };
  answers.save = [&](const std::optional<std::string>& default_path) -> std::optional<std::optional<std::string>> {
    proposed = default_path;
    return std::optional<std::string>(chosen);
  };

  json results, side, event;
  framework::Builder builder;
  builder.plugin(framework::plugins::opener())
      .plugin(framework::plugins::deep_link())
      .plugin(framework::plugins::http())
      .plugin(framework::plugins::os())
      .plugin(framework::plugins::dialog(answers))
      .plugin(framework::plugins::fs())
      .plugin(framework::plugins::secure_storage());
  // Handles only the report command and leaves every other command to the plugins by returning
  // false. Results, side and event may arrive in any order; the app exits only once all three are
  // set.
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    if (invoke.request.command != "report") return false;
    const json& args = invoke.request.args;
    if (args.contains("results")) {
      results = args["results"];
      // A second launch hands over its link.
      for (auto& plugin : app.core()->plugins)
        plugin->on_launch_arguments(app, {"--flag", "corvanta://computer/pair?code=abc"}, false);
    } else if (args.contains("side")) {
      side = args["side"];
    } else {
      event = args["event"];
    }
    if (!results.is_null() && !side.is_null() && !event.is_null()) app.exit(0);
    invoke.responder.resolve(nullptr);
    return true;
  });
  char name[] = "services_test";
  // Passed as the first argument, this link is what get_current reports; the later link arrives
  // only through the event.
  char link[] = "corvanta://auth/callback?code=first";
  char* argv[] = {name, link, nullptr};
  auto app = builder.build(std::move(context), 2, argv);
  ASSERT_TRUE(app) << app.error();
  int code = testing_support::run_until(*app.value(), 240);
  ASSERT_EQ(code, 0) << "the pages did not finish: " << results.dump() << side.dump();

  EXPECT_EQ(results["confirmed"], true);
  // The refusal names the full path, and the file must not have been created.
  EXPECT_EQ(results["unchosen"], "rejected: forbidden path: " + (dir / "other.bin").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "other.bin"));
  EXPECT_EQ(results["chosen"], chosen);
  EXPECT_EQ(proposed, "data.bin");
  // Each write answers with its byte count: 6 for "hello " and 5 for "world".
  EXPECT_EQ(results["written"], json({6, 5}));
  EXPECT_EQ(results["closed"], nullptr);
  // The file was the first resource handed out, and closing it made its id invalid.
  EXPECT_EQ(results["writeAfterClose"], "rejected: resource id 1 is invalid");
  EXPECT_EQ(read(chosen), "hello world");
  EXPECT_EQ(results["opened"], nullptr);
  EXPECT_EQ(results["loopback"], nullptr);
  EXPECT_EQ(results["localhost"], "rejected: Not allowed to open url http://localhost:4319/x");
  EXPECT_EQ(results["current"], json({"corvanta://auth/callback?code=first"}));
  EXPECT_EQ(results["platform"], "linux");
  // secure-storage|remove_item has no grant, so the call is refused even though the plugin is
  // installed.
  EXPECT_TRUE(results["removeItem"].get<std::string>().starts_with("rejected: "));
  EXPECT_EQ(results["refused"], "rejected: url not allowed on the configured scope: " + server.origin() + "/other");
  EXPECT_EQ(results["uploadStatus"], 200);
  EXPECT_EQ(results["uploadReply"], std::to_string(big));
  EXPECT_EQ(results["downloadStatus"], 200);
  EXPECT_EQ(results["downloaded"], big);
  // No piece read through the ipc scheme exceeds 1 MiB.
  EXPECT_LE(results["largestPiece"].get<size_t>(), 1u << 20);
  EXPECT_TRUE(results["readAfterEnd"].get<std::string>().starts_with("rejected: "));
  EXPECT_EQ(results["channelBytes"], big);
  EXPECT_EQ(results["channelPieces"], true);
  EXPECT_TRUE(results["channelAfterEnd"].get<std::string>().starts_with("rejected: "));
  // Three connections: the upload, the download and the channel read; the refused fetch never
  // connected.
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(event["payload"], json({"corvanta://computer/pair?code=abc"}));

  // The side window has no grants, so even os|platform is refused there.
  EXPECT_TRUE(side["platform"].get<std::string>().starts_with("rejected: "));
  EXPECT_TRUE(side["write"].get<std::string>().starts_with("rejected: "));
  EXPECT_TRUE(side["read"].get<std::string>().starts_with("rejected: "));

  // The deep-link configuration is expected to leave a desktop entry, named after the identifier,
  // that declares corvanta as a URL scheme it handles.
  const auto desktop = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications/io.example.services.test.desktop";
  EXPECT_NE(read(desktop).find("MimeType=x-scheme-handler/corvanta;"), std::string::npos);

  std::string opened;
  // The recorder's output is polled for up to 10 seconds rather than read once, until both allowed
  // URLs appear.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until; std::this_thread::yield()) {
    opened = read(dir / "opened.txt");
    if (opened.find("127.0.0.1") != std::string::npos && opened.find("example.com") != std::string::npos) break;
  }
  EXPECT_NE(opened.find("https://example.com/path?q=1#frag\n"), std::string::npos);
  EXPECT_NE(opened.find("http://127.0.0.1:4319/x\n"), std::string::npos);
  // The refused localhost URL must never have reached the opener.
  EXPECT_EQ(opened.find("localhost"), std::string::npos);
  std::filesystem::remove_all(dir);
}
