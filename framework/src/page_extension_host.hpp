#pragma once
// The UI process's half of the page extension (page_extension_protocol.hpp): the web processes
// load the framework's library from the folder the build named, and calls of the commands it
// carries arrive as user messages. Each call is admitted by the same path as a call over the
// command channel (caller, grant, scope, declared arguments) and gets the same answer; bytes are
// written into the slot the call named. Without the library the command channel carries every
// call. Main thread unless noted.

#include <cstdint>
#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace framework {
class AppHandle;
}

namespace framework::detail {

struct AppCore;
struct WindowCore;

// Lets the page's calls of `command` travel through the extension. From a plugin's
// setup_web_context, before any web process starts.
void carry_by_page_extension(const AppHandle& app, std::string command);

// Points the context's web processes at the library, with the commands it carries.
void setup_page_extension(AppCore& app, WebKitWebContext* context);

// Answers the calls that the window's page makes through the extension.
void connect_page_extension(AppCore& app, const std::shared_ptr<WindowCore>& window);

// The folder the web processes load the library from.
std::string page_extension_directory();

// A page's ring, mapped for writing. Any thread.
struct PageRing {
  std::uint8_t* bytes = nullptr;
  ~PageRing();
};

// Maps the ring a web process sent (`declared` its size); nothing unless it is exactly the agreed
// size and sealed against shrinking, so that the web process cannot take pages away under a
// write here. Closes nothing: the caller keeps `fd`.
std::shared_ptr<PageRing> map_page_ring(int fd, std::uint64_t declared);

}  // namespace framework::detail
