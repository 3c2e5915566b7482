// Memory while a large attachment uploads: the page uploads a file the user chose the way its
// attachment upload does (16 MiB parts, each a request of the HTTP service whose body goes in
// pieces of 1 MiB read from the file), and the program samples its own resident size and its web
// processes' while the parts stream to a loopback server. Runs a 512 MiB and a 2 GiB file, each
// in a process of its own, and prints each peak growth and its ratio to the file's size.
#include <fcntl.h>
#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <framework/window.hpp>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../framework/tests/support/loopback_server.hpp"
#include "../framework/tests/support/pages.hpp"

extern char** environ;

namespace {

using testing_support::compress;
using testing_support::replaced;

using framework::json;
constexpr size_t part = 16u << 20;

// A file of /proc; empty once the process is gone.
std::string proc_file(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// Resident bytes of a process.
size_t resident(pid_t pid) {
  size_t pages = 0, rss = 0;
  std::sscanf(proc_file("/proc/" + std::to_string(pid) + "/statm").c_str(), "%zu %zu", &pages, &rss);
  return rss * size_t(sysconf(_SC_PAGESIZE));
}

// The web engine's helper processes started by this one, summed.
size_t children_resident() {
  size_t sum = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = proc_file(entry.path() / "stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
      sum += resident(std::stoi(name));
  }
  return sum;
}

constexpr std::string_view page = R"(<!doctype html><html><head><script type="module" src="/bench.js"></script></head><body><input type="file"></body></html>)";

// Parts and pieces as the attachment upload and platform/http.ts make them from a File.
constexpr std::string_view script = R"(
const b = window[Symbol.for("framework.ipc")];
const ipc = (cmd, q) => "ipc://localhost/" + encodeURIComponent(cmd) + "?" + new URLSearchParams(q);
const post = async (q, body) => { const res = await fetch(ipc("plugin:http|fetch", q), { method: "POST", body }); if (!res.ok) throw await res.text(); };
// As platform/ipcBytes.ts sends a piece of a Blob: read, sent, its memory given back at once.
const send = async (q, piece) => { const read = await piece.arrayBuffer(); try { await post(q, new Uint8Array(read)); } finally { read.transfer(0); } };
const input = document.querySelector("input");
input.addEventListener("change", async () => {
  const file = input.files[0];
  await b.invoke("report", { started: file.size });
  for (let offset = 0; offset < file.size; offset += @PART@) {
    const body = file.slice(offset, offset + @PART@);
    const rid = await b.invoke("plugin:http|fetch", { method: "POST", url: "@SERVER@/api/upload", headers: [], hasBody: true, bodyLength: body.size });
    const answer = b.invoke("plugin:http|fetch_send", { rid });
    for (let at = 0; at < body.size; at += 1 << 20)
      await send({ rid }, body.slice(at, at + (1 << 20)));
    await post({ rid, end: 1 }, new Uint8Array(0));
    if ((await answer).status !== 204) throw "the server refused a part";
  }
  await b.invoke("report", { done: true });
});
await b.invoke("report", { ready: true });
)";

struct Samples {
  size_t own_base = 0, own_peak = 0, children_base = 0, children_peak = 0;
  bool started = false;
};

gboolean choose(WebKitWebView*, WebKitFileChooserRequest* request, gpointer file) {
  const char* files[] = {static_cast<std::string*>(file)->c_str(), nullptr};
  webkit_file_chooser_request_select_files(request, files);
  return TRUE;
}

// One upload of a file of `total` bytes; prints its line.
int upload(size_t total, int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / ("upload-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "attachment.bin").string();
  {
    // A sparse file: its pages cost nothing until read, and reading it costs no disk.
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(total)) != 0) return std::fprintf(stderr, "cannot make %s\n", file.c_str()), 1;
    ::close(fd);
  }
  std::atomic<size_t> received{0};
  testing_support::LoopbackServer server([&](testing_support::Exchange& exchange) {
    received += exchange.read_body([](std::string_view) {});
    exchange.write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  });

  auto html = compress(page);
  auto js = compress(replaced(replaced(std::string(script), "@SERVER@", server.origin()), "@PART@", std::to_string(part)));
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
  bool done = false;
  framework::Builder builder;
  builder.plugin(framework::plugins::http());
  builder.invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
    if (invoke.request.command != "report") return false;
    const json& args = invoke.request.args;
    if (args.contains("ready")) {
      // The user picks the file: the chooser the click opens is answered with it.
      auto window = app.get_window("main");
      auto* view = static_cast<WebKitWebView*>(window->native_web_view());
      g_signal_connect_data(view, "run-file-chooser", G_CALLBACK(choose), new std::string(file), [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                            GConnectFlags(0));
      window->eval("document.querySelector('input').click()");
    } else if (args.contains("started")) {
      samples.own_base = samples.own_peak = resident(getpid());
      samples.children_base = samples.children_peak = children_resident();
      samples.started = true;
    } else {
      done = true;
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
  g_timeout_add_seconds(900, [](gpointer data) -> gboolean {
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
  const int code = app.value()->run([](const framework::AppHandle&, framework::RunEvent) {});
  std::filesystem::remove_all(dir);
  if (code != 0 || !done || received != total) {
    std::fprintf(stderr, "the upload did not finish (%zu of %zu bytes arrived)\n", received.load(), total);
    return 1;
  }
  auto mib = [](size_t bytes) { return double(bytes) / 1048576.0; };
  const size_t own = samples.own_peak - samples.own_base, web = samples.children_peak - samples.children_base;
  std::printf("upload of a %zu MiB file from the page through the HTTP service (%zu MiB parts, 1 MiB per call)\n",
              total >> 20, part >> 20);
  std::printf("  peak growth of this process:      %8.1f MiB   growth/file = %.3f\n", mib(own), double(own) / total);
  std::printf("  peak growth of the web processes: %8.1f MiB   growth/file = %.3f\n", mib(web), double(web) / total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return upload(std::stoull(argv[1]), 1, argv);
  // Each size in a fresh process, so one run's garbage is not the next one's start.
  int failed = 0;
  for (size_t total : {size_t(512) << 20, size_t(2048) << 20}) {
    std::fflush(stdout);
    std::string size = std::to_string(total);
    char* args[] = {argv[0], size.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed = 1;
  }
  return failed;
}
