/*
 * Test support that runs the helper and other programs as child processes, talks to the helper
 * over a Unix socket, and reads back desktop state. Process forks and execs with a merged
 * environment and reaps the child by polling waitpid. Helper makes a private temporary folder,
 * starts the helper serving on a socket inside it, and uses until() to wait for the socket file to
 * appear. ask sends one JSON line per connection through converse and parses what comes back;
 * result and window_of build on it. Images are decoded from a look answer's base64 PNG or from a
 * screenshot taken by /usr/bin/import.
 */
#include "support/desktop_session.hpp"

#include <gtest/gtest.h>
#include <glib.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace helper_test {

// All argv and envp strings are built before fork, so the child only calls prctl, execve and
// _exit. Entries in `environment` replace inherited ones of the same name, and names in `unset`
// are dropped: inherited HOME=/x with {HOME: /y} leaves only HOME=/y. A failed execve exits 127,
// which wait then reports.
Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& unset) {
  std::vector<std::string> texts;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // An entry without '=' takes its whole text as the name, since find returns npos.
    std::string name = text.substr(0, text.find('='));
    if (environment.count(name) || std::find(unset.begin(), unset.end(), name) != unset.end()) continue;
    texts.push_back(std::move(text));
  }
  for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  // These pointers refer to the strings in `argv`, which is taken by value so they stay valid
  // until execve.
  for (auto& arg : argv) args.push_back(arg.data());
  for (auto& text : texts) envp.push_back(text.data());
  args.push_back(nullptr);
  envp.push_back(nullptr);
  // If fork fails, pid_ is -1 and every other method treats the object as having no child.
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies leaves nothing running: its children would keep CTest's output open.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

// The moved-from object keeps pid -1, so its destructor kills nothing.
Process::Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The child this object already owns is killed and reaped before it takes over the other's.
    kill();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

Process::~Process() { kill(); }

// A single non-blocking check; a child that has been reaped counts as not running.
bool Process::running() { return pid_ > 0 && !wait(0ms); }

// A cached status is returned without calling waitpid again, because that pid is already reaped. A
// normal exit gives its exit code, and a signal gives 128 plus its number, so SIGKILL (9) gives
// 137. A zero limit checks once.
std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<int> Process::terminate(std::chrono::milliseconds limit) {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  return wait(limit);
}

void Process::kill() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  // Waits up to 5 s to reap the child so that no zombie is left.
  wait(5s);
}

// The probe runs at least once, even with a zero limit. Any value ends the wait, including
// json(false).
std::optional<json> until(const std::function<std::optional<json>()>& probe, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto value = probe()) return value;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

std::string Helper::executable() {
  const char* folder = std::getenv("CORVANTA_HELPER_DIR");
  return std::string(folder ? folder : ".") + "/ternix-computer-use-bridge";
}

Helper::Helper(const std::map<std::string, std::string>& environment, const std::vector<std::string>& unset) {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char folder_template[] = "/tmp/cu-helper-XXXXXX";
  folder_ = ::mkdtemp(folder_template);
  socket_ = (folder_ / "cu.sock").string();
  process_ = Process({executable(), "serve", "--socket", socket_}, environment, unset);
  // If the helper exits, the probe returns false at once so the wait does not run the full 10 s.
  // ready_ is true only when the socket file exists while the helper is still running.
  ready_ = until([&]() -> std::optional<json> {
             if (!process_.running()) return json(false);
             return std::filesystem::exists(socket_) ? std::optional<json>(true) : std::nullopt;
           },
           10s) == json(true);
}

Helper::~Helper() {
  process_.kill();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path longer than sun_path minus one byte is cut short; the last byte stays zero from value
  // initialization.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// One deadline covers every read. Reading stops when the peer closes, a read fails or poll times
// out. A failed connect returns an empty string. MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE in the test.
std::string converse(const std::string& socket_path, const std::string& sent, std::chrono::milliseconds limit) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = socket_address(socket_path);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd entry{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[65536];
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      answer.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return answer;
}

json Helper::ask(const std::string& cmd, json args, std::chrono::milliseconds limit) const {
  // Args that are not an object are replaced by an empty object. cmd and id overwrite any keys of
  // the same name.
  json request = args.is_object() ? args : json::object();
  request["cmd"] = cmd;
  request["id"] = "req_test";
  std::string answer = converse(socket_, request.dump() + "\n", limit);
  if (answer.empty()) return json();
  // With exceptions off, invalid text yields a discarded value instead of throwing.
  return json::parse(answer, nullptr, false);
}

json Helper::result(const std::string& cmd, json args) const {
  json answer = ask(cmd, std::move(args));
  // A failure records the command and the answer but lets the test go on.
  EXPECT_TRUE(answer.is_object() && answer.value("ok", false) == true) << cmd << ": " << answer.dump();
  return answer.is_object() && answer.contains("result") ? answer["result"] : json();
}

std::string widgets_executable() {
  const char* folder = std::getenv("HELPER_FIXTURES_DIR");
  return std::string(folder ? folder : ".") + "/helper_widgets";
}

std::filesystem::path write_desktop_entry(const std::string& id, const std::string& contents) {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path folder = std::filesystem::path(data ? data : "/tmp") / "applications";
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / (id + ".desktop");
  std::ofstream(file) << contents;
  return file;
}

std::optional<json> window_of(const Helper& helper, pid_t pid, bool accessible, std::chrono::milliseconds limit) {
  return until(
      [&]() -> std::optional<json> {
        json answer = helper.ask("listWindows");
        // An answer without a result array counts as not listed yet, and the probe tries again.
        if (!answer.is_object() || !answer["result"].is_array()) return std::nullopt;
        for (const json& item : answer["result"])
          if (item.value("pid", 0) == pid && (!accessible || item.contains("windowRef"))) return item;
        return std::nullopt;
      },
      limit);
}

// Search is preorder. The returned pointer points into `node` and is valid only while `node`
// lives.
const json* find_node(const json& node, const std::function<bool(const json&)>& accepts) {
  if (!node.is_object()) return nullptr;
  if (accepts(node)) return &node;
  if (node.contains("children"))
    for (const json& child : node["children"])
      if (const json* found = find_node(child, accepts)) return found;
  return nullptr;
}

bool has_state(const json& node, const std::string& state) {
  if (!node.contains("states")) return false;
  for (const json& item : node["states"])
    if (item == state) return true;
  return false;
}

namespace {

std::optional<Image> decode_png(const void* bytes, std::size_t length) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::optional<Image> decoded;
  if (png_image_begin_read_from_memory(&image, bytes, length)) {
    // The format is set to RGB after the header is read, so the output has three bytes per pixel,
    // which matches Image::pixel.
    image.format = PNG_FORMAT_RGB;
    Image out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) decoded = std::move(out);
  }
  png_image_free(&image);
  return decoded;
}

}  // namespace

std::optional<Image> decode_look_image(const json& look) {
  std::string text = look["image"].value("data", "");
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  auto decoded = decode_png(bytes, length);
  g_free(bytes);
  return decoded;
}

std::optional<Image> screen_image() {
  std::string path = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/screen.png";
  Process import({"/usr/bin/import", "-window", "root", path});
  // A timeout gives nullopt, which is not 0, so it also fails; the Process destructor then kills
  // import.
  if (import.wait(20s) != 0) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return decode_png(bytes.data(), bytes.size());
}

}  // namespace helper_test
