// Start-up: time from exec to the page's load event, and the resident memory of the process tree
// once loaded, for the client and for a bare WebKitGTK window that loads the same page build from
// files, in pairs run back to back, each pair in the other order than the one before. Prints the
// medians and the median of the pairs' ratios, which a machine busy with other work disturbs less
// than the ratio of the medians. The engine's load signal is timed too, but it is not the goal's
// mark: it can come before the page's scripts have run, which the page from files often does.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Resident kilobytes of a process and all its descendants (the web and network processes).
long tree_rss_kb(pid_t root) {
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0 || tree.count(pid)) continue;
      std::string stat = read(entry.path() / "stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (tree.count(parent)) grew = tree.insert(pid).second || grew;
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    std::string status = read("/proc/" + std::to_string(pid) + "/status");
    std::smatch match;
    if (std::regex_search(status, match, std::regex(R"(VmRSS:\s+(\d+))"))) total += std::stol(match[1]);
  }
  return total;
}

struct Sample {
  double signal_ms = 0;  // the engine's load signal
  double ms = 0;         // the page's load event
  long rss_kb = 0;
};

// Both programs write a line ending in "signal" at the engine's load signal, then one ending in
// "load" at the page's load event.
bool startup_probe_has(const std::string& text, const std::string& what) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.size() >= what.size() && line.compare(line.size() - what.size(), what.size(), what) == 0) return true;
  return false;
}

std::optional<Sample> measure(std::vector<std::string> args, const fs::path& probe) {
  fs::remove(probe);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("FRAMEWORK_LOAD_PROBE=" + probe.string());
  std::vector<char*> env, argv;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return std::nullopt;
  std::optional<Sample> sample;
  std::optional<double> signal_ms;
  while (steady_clock::now() - start < seconds(30)) {
    const double now_ms = duration<double, std::milli>(steady_clock::now() - start).count();
    std::string text = fs::exists(probe) ? read(probe) : std::string();
    if (!signal_ms && startup_probe_has(text, "signal")) signal_ms = now_ms;
    if (signal_ms && startup_probe_has(text, "load")) {
      Sample s;
      s.signal_ms = *signal_ms;
      s.ms = now_ms;
      std::this_thread::sleep_for(milliseconds(300));  // let the first render settle before reading memory
      s.rss_kb = tree_rss_kb(pid);
      sample = s;
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return sample;
}

double median(std::vector<double> values) {
  auto mid = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace

int main() {
  const char* bin = std::getenv("CORVANTA_BIN_DIR");
  if (!bin) {
    std::cerr << "CORVANTA_BIN_DIR is not set\n";
    return 2;
  }
  fs::path work = fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  // The page build with its absolute asset paths made relative, so it loads from files.
  fs::copy(fs::path(CORVANTA_REPO_ROOT) / "apps/client/dist", work / "dist", fs::copy_options::recursive);
  std::string index = read(work / "dist/index.html");
  index = std::regex_replace(index, std::regex(R"(="/)"), "=\"./");
  std::ofstream(work / "dist/index.html") << index;

  // On a busy machine one pair's ratio strays by 0.1 to 0.2 either way; the median of nine pairs
  // still strayed by 0.05 from run to run.
  const int pairs = 21;
  const std::vector<std::string> client_args = {std::string(bin) + "/corvanta"};
  const std::vector<std::string> bare_args = {std::string(bin) + "/../bench/bare_webview",
                                              "file://" + (work / "dist/index.html").string(), (work / "probe").string()};
  std::vector<double> client_ms, bare_ms, client_kb, bare_kb, time_ratios, memory_ratios;
  std::vector<double> client_signal_ms, bare_signal_ms, signal_ratios;
  for (int i = 0; i < pairs; ++i) {
    std::optional<Sample> c, b;
    if (i % 2 == 0) {
      c = measure(client_args, work / "probe");
      b = measure(bare_args, work / "probe");
    } else {
      b = measure(bare_args, work / "probe");
      c = measure(client_args, work / "probe");
    }
    if (!c || !b) continue;
    client_ms.push_back(c->ms);
    bare_ms.push_back(b->ms);
    client_kb.push_back(double(c->rss_kb));
    bare_kb.push_back(double(b->rss_kb));
    time_ratios.push_back(c->ms / b->ms);
    client_signal_ms.push_back(c->signal_ms);
    bare_signal_ms.push_back(b->signal_ms);
    signal_ratios.push_back(c->signal_ms / b->signal_ms);
    memory_ratios.push_back(double(c->rss_kb) / double(b->rss_kb));
  }
  fs::remove_all(work);
  if (time_ratios.empty()) {
    std::cerr << "a program did not load its page\n";
    return 1;
  }
  std::printf("start-up to load event: client %.0f ms, bare web view %.0f ms, ratio %.2f\n", median(client_ms),
              median(bare_ms), median(time_ratios));
  std::printf("start-up to the engine's load signal: client %.0f ms, bare web view %.0f ms, ratio %.2f\n",
              median(client_signal_ms), median(bare_signal_ms), median(signal_ratios));
  std::printf("resident memory after load: client %.0f KiB, bare web view %.0f KiB, ratio %.2f\n", median(client_kb),
              median(bare_kb), median(memory_ratios));
  std::printf("(medians of %zu pairs; each ratio is the median of the pairs' ratios)\n", time_ratios.size());
}
