// Throughput of a large download streamed into the page through the HTTP service: the pieces the
// page's bridge reads (through the page extension), as ratios to the same pieces answered through
// the command channel as base64 text, read over the ipc scheme, the same bytes answered by the
// app:// asset protocol, and libcurl alone on the same loopback server. One run of each, in one
// page; prints MiB/s and the ratios.
#include <curl/curl.h>
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <glib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "../framework/tests/support/loopback_server.hpp"
#include "../framework/tests/support/pages.hpp"

namespace {

using testing_support::compress;

using framework::json;
// 64 << 20 is 67108864 bytes, which the loopback server sends as 1024 blocks of 64 KiB.
constexpr size_t total = 64u << 20;

// Counts body bytes in the write callback and returns the elapsed time of the transfer in
// milliseconds, or -1 when the count differs from total.
double curl_alone(const std::string& url) {
  CURL* easy = curl_easy_init();
  size_t received = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  // The unary plus turns the captureless lambda into a plain function pointer, the form the
  // variadic option setter needs for a callback.
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* data) {
    *static_cast<size_t*>(data) += size * count;
    return size * count;
  });
  const auto start = std::chrono::steady_clock::now();
  curl_easy_perform(easy);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_cleanup(easy);
  return received == total ? seconds * 1000 : -1;
}

// The page only loads the module script, which runs the whole measurement and reports back.
constexpr std::string_view page = R"(<!doctype html><html><head><script type="module" src="/bench.js"></script></head></html>)";

constexpr std::string_view script = R"(
const b = window[Symbol.for("framework.ipc")];
const ipc = (cmd, q) => "ipc://localhost/" + encodeURIComponent(cmd) + "?" + new URLSearchParams(q);
const drain = async (body) => { let n = 0; const reader = body.getReader(); for (;;) { const { done, value } = await reader.read(); if (done) return n; n += value.length; } };
const r = {};
let start = performance.now();
const asset = await fetch("/big.bin");
r.assetBytes = await drain(asset.body);
r.assetMs = performance.now() - start;
start = performance.now();
const rid = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/api/big", headers: [] });
await b.invoke("plugin:http|fetch_send", { rid });
r.serviceBytes = 0;
for (;;) {
  const res = await fetch(ipc("plugin:http|fetch_read_body", { rid }));
  if (res.status === 204) break;
  r.serviceBytes += (await res.arrayBuffer()).byteLength;
}
r.serviceMs = performance.now() - start;
start = performance.now();
const replied = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/api/big", headers: [] });
await b.invoke("plugin:http|fetch_send", { rid: replied });
r.repliedBytes = 0;
for (let piece; (piece = await b.invoke("plugin:http|fetch_read_body", { rid: replied })); ) r.repliedBytes += piece.byteLength;
r.repliedMs = performance.now() - start;
// The same with the next read asked before the current piece is taken, as the page's fetch reads.
start = performance.now();
const ahead = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/api/big", headers: [] });
await b.invoke("plugin:http|fetch_send", { rid: ahead });
r.aheadBytes = 0;
{
  const next = () => b.invoke("plugin:http|fetch_read_body", { rid: ahead });
  const inFlight = [next(), next()];
  for (let piece; (piece = await inFlight.shift()); ) {
    inFlight.push(next());
    r.aheadBytes += piece.byteLength;
  }
  await Promise.allSettled(inFlight);
}
r.aheadMs = performance.now() - start;
// The command channel itself, the bridge's road before the extension: base64 text per piece.
const channel = (cmd, args) => window.webkit.messageHandlers.framework.postMessage({ cmd, args });
start = performance.now();
const texted = await b.invoke("plugin:http|fetch", { method: "GET", url: "@SERVER@/api/big", headers: [] });
await b.invoke("plugin:http|fetch_send", { rid: texted });
r.channelBytes = 0;
for (let answer; (answer = await channel("plugin:http|fetch_read_body", { rid: texted })).value !== null; )
  r.channelBytes += Uint8Array.fromBase64(answer.value).byteLength;
r.channelMs = performance.now() - start;
await b.invoke("report", r);
)";

}  // namespace

int main(int argc, char** argv) {
  testing_support::LoopbackServer server([](testing_support::Exchange& exchange) {
    // Connection: close and a fixed Content-Length let every reader know where the 64 MiB body
    // ends.
    exchange.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n");
    const std::string block(64 * 1024, 'd');
    // Stops early when a write fails, so a reader that disconnects does not keep the handler busy.
    for (size_t sent = 0; sent < total && exchange.write(block); sent += block.size()) {
    }
  });
  const std::string payload(total, 'd');
  auto html = compress(page, 5);
  std::string text(script);
  // Every @SERVER@ placeholder (8 characters) becomes the loopback origin before the script is
  // stored.
  for (size_t at; (at = text.find("@SERVER@")) != std::string::npos;) text.replace(at, 8, server.origin());
  auto js = compress(text, 5);
  auto blob = compress(payload, 1);
  std::array<framework::StoredAsset, 3> assets{{{"/index.html", html}, {"/bench.js", js}, {"/big.bin", blob}}};
  std::array<std::string_view, 0> no_hashes{};
  framework::AssetStore store(assets, no_hashes, {});

  framework::Context context;
  context.identifier = "io.example.fetch.bench";
  framework::WindowConfig main;
  main.label = "main";
  context.windows = {main};
  context.policy = "default-src 'self'; script-src 'self'; connect-src 'self' ipc:";
  context.assets = &store;
  // The scope admits only URLs under the loopback origin's /api/ path.
  framework::Scope scope{{json{{"url", server.origin() + "/api/*"}}}, {}};
  std::map<std::string, framework::Grant> grants;
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body"})
    grants[key] = framework::Grant{{"main"}, true, 1};
  context.authority = framework::Authority(grants, {{1, scope}});

  json result;
  framework::Builder builder;
  builder.plugin(framework::plugins::http());
  // Handles only "report": it keeps the page's results, resolves the call and exits with 0; for
  // any other command it returns false.
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    if (invoke.request.command != "report") return false;
    result = invoke.request.args;
    invoke.responder.resolve(nullptr);
    app.exit(0);
    return true;
  });
  auto app = builder.build(std::move(context), argc, argv);
  if (!app) {
    std::fprintf(stderr, "cannot start: %s\n", app.error().c_str());
    return 1;
  }
  auto handle = app.value()->handle();
  // A 300-second watchdog exits with 3, so a stalled page ends the run as a failure instead of
  // hanging.
  g_timeout_add_seconds(300, [](gpointer data) -> gboolean {
    static_cast<framework::AppHandle*>(data)->exit(3);
    return G_SOURCE_REMOVE;
  }, &handle);
  // A zero exit with no stored result still counts as failure, because the page never reported.
  if (app.value()->run([](const framework::AppHandle&, framework::RunEvent) {}) != 0 || result.is_null()) {
    std::fprintf(stderr, "the page did not finish\n");
    return 1;
  }
  // Runs after the app has exited, against the same server and path the page used.
  const double curl_ms = curl_alone(server.origin() + "/api/big");
  const double service_ms = result["serviceMs"], asset_ms = result["assetMs"], replied_ms = result["repliedMs"];
  const double channel_ms = result["channelMs"], ahead_ms = result["aheadMs"];
  // All four bridge-side counts must equal total before any rate is printed.
  if (result["serviceBytes"] != total || result["repliedBytes"] != total || result["channelBytes"] != total ||
      result["aheadBytes"] != total) {
    std::fprintf(stderr, "the page received %s, %s and %s bytes\n", result["repliedBytes"].dump().c_str(),
                 result["channelBytes"].dump().c_str(), result["serviceBytes"].dump().c_str());
    return 1;
  }
  // Converts milliseconds to MiB/s: 64 MiB in 320 ms gives 200 MiB/s.
  auto rate = [](double ms) { return (total / 1048576.0) / (ms / 1000); };
  std::printf("download of %zu MiB into the page\n", total >> 20);
  std::printf("  HTTP service, pieces the bridge reads (page extension): %8.1f MiB/s   (goal >= 200)\n", rate(replied_ms));
  // Above 1 means keeping two reads in flight finished sooner than one read at a time.
  std::printf("  the same, two reads in flight:                  %8.1f MiB/s   ahead/one = %.3f\n", rate(ahead_ms), replied_ms / ahead_ms);
  // Each ratio on this line and the lines below divides that path's time by the one-read invoke
  // time, so values above 1 mean the path was slower.
  std::printf("  the same through the command channel (base64): %8.1f MiB/s   bridge/channel = %.3f\n", rate(channel_ms), channel_ms / replied_ms);
  std::printf("  the same over the ipc scheme:                   %8.1f MiB/s   bridge/scheme  = %.3f\n", rate(service_ms), service_ms / replied_ms);
  std::printf("  app:// asset protocol:                          %8.1f MiB/s   bridge/asset   = %.3f\n", rate(asset_ms), asset_ms / replied_ms);
  std::printf("  libcurl alone:                                  %8.1f MiB/s   bridge/libcurl = %.3f\n", rate(curl_ms), curl_ms / replied_ms);
  return 0;
}
