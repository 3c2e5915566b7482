// Memory while a large attachment uploads: the page sends a 512 MiB body through the HTTP service
// in the pieces its fetch module uses (16 MiB parts, 1 MiB per call), and the program samples its
// own resident size and its web processes' while the body streams to a loopback server. Prints
// the body size and each peak growth as a ratio to it, from one run.
#include <brotli/encode.h>
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../framework/tests/support/loopback_server.hpp"

namespace {

using framework::json;
constexpr size_t part = 16u << 20;
constexpr size_t parts = 32;
constexpr size_t total = part * parts;

std::vector<std::uint8_t> compress(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Resident bytes of a process, from /proc.
size_t resident(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  size_t pages = 0, rss = 0;
  statm >> pages >> rss;
  return rss * size_t(sysconf(_SC_PAGESIZE));
}

// The web engine's helper processes started by this one, summed.
size_t children_resident() {
  size_t sum = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
      sum += resident(std::stoi(name));
  }
  return sum;
}

constexpr std::string_view page = R"(<!doctype html><html><head><script type="module" src="/bench.js"></script></head></html>)";

// Each part is made once and sent the way platform/http.ts sends bytes: 1 MiB per ipc call.
constexpr std::string_view script = R"(
const b = window[Symbol.for("framework.ipc")];
const ipc = (cmd, q) => "ipc://localhost/" + encodeURIComponent(cmd) + "?" + new URLSearchParams(q);
const post = async (q, body) => { const res = await fetch(ipc("plugin:http|fetch", q), { method: "POST", body }); if (!res.ok) throw await res.text(); };
await b.invoke("report", { started: true });
const rid = await b.invoke("plugin:http|fetch", { method: "PUT", url: "@SERVER@/api/upload", headers: [], hasBody: true, bodyLength: @TOTAL@ });
const answer = b.invoke("plugin:http|fetch_send", { rid });
for (let p = 0; p < @PARTS@; p++) {
  const bytes = new Uint8Array(@PART@).fill(p);
  for (let at = 0; at < bytes.length; at += 1 << 20) await post({ rid }, bytes.subarray(at, at + (1 << 20)));
}
await post({ rid, end: 1 }, new Uint8Array(0));
const head = await answer;
await b.invoke("report", { status: head.status });
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

struct Samples {
  size_t own_base = 0, own_peak = 0, children_base = 0, children_peak = 0;
  bool started = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::atomic<size_t> received{0};
  testing_support::LoopbackServer server([&](testing_support::Exchange& exchange) {
    received = exchange.read_body([](std::string_view) {});
    exchange.write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  });

  auto html = compress(page);
  std::string text = replaced(replaced(replaced(replaced(std::string(script), "@SERVER@", server.origin()), "@TOTAL@",
                                                std::to_string(total)),
                                       "@PARTS@", std::to_string(parts)),
                              "@PART@", std::to_string(part));
  auto js = compress(text);
  std::array<framework::StoredAsset, 2> assets{{{"/index.html", html}, {"/bench.js", js}}};
  std::array<std::string_view, 0> no_hashes{};
  framework::AssetStore store(assets, no_hashes, {});

  framework::Context context;
  context.identifier = "io.example.upload-memory.bench";
  framework::WindowConfig main;
  main.label = "main";
  context.windows = {main};
  context.policy = "default-src 'self'; script-src 'self'; connect-src 'self' ipc:";
  context.assets = &store;
  framework::Scope scope{{json{{"url", server.origin() + "/api/*"}}}, {}};
  std::map<std::string, framework::Grant> grants;
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send"}) grants[key] = framework::Grant{{"main"}, true, 1};
  context.authority = framework::Authority(grants, {{1, scope}});

  Samples samples;
  json result;
  framework::Builder builder;
  builder.plugin(framework::plugins::http());
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    if (invoke.request.command != "report") return false;
    if (invoke.request.args.contains("started")) {
      samples.own_base = samples.own_peak = resident(getpid());
      samples.children_base = samples.children_peak = children_resident();
      samples.started = true;
    } else {
      result = invoke.request.args;
      app.exit(0);
    }
    invoke.responder.resolve(nullptr);
    return true;
  });
  auto app = builder.build(std::move(context), argc, argv);
  if (!app) {
    std::fprintf(stderr, "cannot start: %s\n", app.error().c_str());
    return 1;
  }
  auto handle = app.value()->handle();
  g_timeout_add_seconds(600, [](gpointer data) -> gboolean {
    static_cast<framework::AppHandle*>(data)->exit(3);
    return G_SOURCE_REMOVE;
  }, &handle);
  g_timeout_add(20, [](gpointer data) -> gboolean {
    auto* samples = static_cast<Samples*>(data);
    if (!samples->started) return G_SOURCE_CONTINUE;
    samples->own_peak = std::max(samples->own_peak, resident(getpid()));
    samples->children_peak = std::max(samples->children_peak, children_resident());
    return G_SOURCE_CONTINUE;
  }, &samples);
  if (app.value()->run([](const framework::AppHandle&, framework::RunEvent) {}) != 0 || result.is_null() ||
      received != total) {
    std::fprintf(stderr, "the upload did not finish (%zu of %zu bytes arrived)\n", received.load(), total);
    return 1;
  }
  auto mib = [](size_t bytes) { return double(bytes) / 1048576.0; };
  const size_t own = samples.own_peak - samples.own_base, web = samples.children_peak - samples.children_base;
  std::printf("upload of %zu MiB from the page through the HTTP service (%zu MiB parts, 1 MiB per call)\n",
              total >> 20, part >> 20);
  std::printf("  peak growth of this process:      %8.1f MiB   growth/body = %.3f\n", mib(own), double(own) / total);
  std::printf("  peak growth of the web processes: %8.1f MiB   growth/body = %.3f\n", mib(web), double(web) / total);
  return 0;
}
