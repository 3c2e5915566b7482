/*
 * Host side of the page extension. At setup, the extension library is pointed at with the names of
 * the commands it may carry. Each view gets a Link that receives its user messages. A ring message
 * brings a sealed shared-memory descriptor, which is mapped as the Link's PageRing. A call message
 * brings a command, JSON arguments and a ring slot; only commands listed in extension_commands go
 * on to handle_invoke. The Responder then replies with an error, a JSON value, a length for bytes
 * written into the slot, or the bytes inline, always sending on the main thread.
 */
#include "page_extension_host.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>

#include <framework/testing.hpp>

#include "admission.hpp"
#include "app_core.hpp"
#include "page_extension_protocol.hpp"
#include "window_core.hpp"

namespace framework::detail {

namespace {

namespace protocol = page_extension;

// Setup enables extensions only when this file exists in the directory.
constexpr const char* library_name = "libframework-page-extension.so";

std::function<void(const std::string&)>& call_observer() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

struct Link {
  std::weak_ptr<AppCore> app;
  std::weak_ptr<WindowCore> window;
  std::shared_ptr<PageRing> ring;  // main thread; answers hold their own reference
};

// Expects "(ht)": an index into the descriptor list and the declared size. The descriptor is
// closed after mapping because the mapping outlives it. Any failure gives null, which makes later
// byte answers go inline.
std::shared_ptr<PageRing> adopt_ring(WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!parameters || !fds || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ht)"))) return nullptr;
  gint32 handle = -1;
  guint64 size = 0;
  g_variant_get(parameters, "(ht)", &handle, &size);
  int fd = g_unix_fd_list_get(fds, handle, nullptr);
  if (fd < 0) return nullptr;
  auto ring = map_page_ring(fd, size);
  close(fd);
  return ring;
}

// Sends the answer on the main thread, where the message lives, and lets the message go; takes
// the reference to `parameters`.
void answer(WebKitUserMessage* message, const char* name, GVariant* parameters) {
  // Builds the reply, drops the parameters reference, and releases the message reference that
  // answer_call took.
  auto send = [message, name, parameters] {
    WebKitUserMessage* reply = webkit_user_message_new(name, parameters);
    g_variant_unref(parameters);
    webkit_user_message_send_reply(message, reply);
    g_object_unref(message);
  };
  // An answer given at once on the main thread goes without waiting for the loop's next turn.
  if (g_main_context_is_owner(g_main_context_default())) return send();
  post_to_main(std::move(send));
}

// Sinks the floating reference, so answer owns a full one that it can release.
GVariant* text_variant(const std::string& text) { return g_variant_ref_sink(g_variant_new_string(text.c_str())); }

// The answer to one call, from whichever thread the command answers on.
Responder responder_for(WebKitUserMessage* message, std::shared_ptr<PageRing> ring, int slot) {
  // A failure sends a string value as it is and anything else dumped as JSON. Bytes go into the
  // ring only when a ring exists, the slot is in range and they fit one slot. Example: slot 2 is
  // written at offset 2 × slot_size and only the length is sent. Otherwise the bytes travel
  // inline, owned by the variant.
  return Responder([message, ring = std::move(ring), slot](bool ok, json value) {
    if (!ok) return answer(message, protocol::error_answer, text_variant(value.is_string() ? value.get<std::string>() : value.dump()));
    if (!value.is_binary()) {
      return answer(message, protocol::value_answer, text_variant(value.dump(-1, ' ', false, json::error_handler_t::replace)));
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(value.get_binary()));
    // A slot of -1 means the page offered none.
    if (ring && slot >= 0 && slot < protocol::slot_count && bytes->size() <= protocol::slot_size) {
      if (!bytes->empty()) std::memcpy(ring->bytes + std::size_t(slot) * protocol::slot_size, bytes->data(), bytes->size());
      GVariant* length = g_variant_ref_sink(g_variant_new("(t)", guint64(bytes->size())));
      delete bytes;
      return answer(message, protocol::bytes_answer, length);
    }
    GVariant* inline_bytes = g_variant_ref_sink(g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
        [](gpointer held) { delete static_cast<std::vector<std::uint8_t>*>(held); }, bytes));
    answer(message, protocol::inline_answer, inline_bytes);
  });
}

void answer_call(Link& link, WebKitWebView* view, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Taken before any check, because every answer path below releases it.
  g_object_ref(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssi)")))
    return answer(message, protocol::error_answer, text_variant("A command call needs a command name."));
  const gchar* command = nullptr;
  const gchar* arguments = nullptr;
  gint32 slot = -1;
  g_variant_get(parameters, "(&s&si)", &command, &arguments, &slot);
  auto app = link.app.lock();
  auto window = link.window.lock();
  if (!app || !window || !window->view) return answer(message, protocol::error_answer, text_variant("The window is gone."));
  // Only the commands handed to the extension come this way; everything else takes the channel.
  if (std::find(app->extension_commands.begin(), app->extension_commands.end(), command) == app->extension_commands.end())
    return answer(message, protocol::error_answer, text_variant(command_not_found(command)));

  if (call_observer()) call_observer()(command);
  InvokeRequest request;
  request.command = command;
  // Parsed without exceptions; invalid text or a non-object becomes an empty object.
  request.args = json::parse(arguments, nullptr, false);
  if (!request.args.is_object()) request.args = json::object();
  identify_caller(*app, view, request);
  app->handle_invoke(Invoke{std::move(request), responder_for(message, link.ring, slot)});
}

// Returns TRUE for the two names handled here, and FALSE so other handlers see any other message.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto& link = *static_cast<Link*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == protocol::ring_message) {
    // A page whose web process started again brings a new ring; answers still on their way
    // keep the old one.
    link.ring = adopt_ring(message);
    return TRUE;
  }
  if (name == protocol::call_message) {
    answer_call(link, view, message);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Unmaps the whole fixed ring size.
PageRing::~PageRing() { munmap(bytes, protocol::ring_size); }

// Maps only when the declared size equals the ring size, the file really has that size, and its
// seals forbid shrinking. The descriptor stays the caller's to close.
std::shared_ptr<PageRing> map_page_ring(int fd, std::uint64_t declared) {
  struct stat status {};
  const int seals = fcntl(fd, F_GET_SEALS);
  if (declared != protocol::ring_size || fstat(fd, &status) != 0 || std::uint64_t(status.st_size) != declared ||
      seals < 0 || !(seals & F_SEAL_SHRINK))
    return nullptr;
  void* mapped = mmap(nullptr, protocol::ring_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto ring = std::make_shared<PageRing>();
  ring->bytes = static_cast<std::uint8_t*>(mapped);
  return ring;
}

void carry_by_page_extension(const AppHandle& app, std::string command) {
  auto& commands = app.core()->extension_commands;
  // A name added twice is kept once, and first-added order is kept.
  if (std::find(commands.begin(), commands.end(), command) == commands.end()) commands.push_back(std::move(command));
}

std::string page_extension_directory() { return FRAMEWORK_PAGE_EXTENSION_DIR; }

// Does nothing unless some command is handed to the extension and the library is a regular file.
// The initialization data is the list of command names as strings.
void setup_page_extension(AppCore& app, WebKitWebContext* context) {
  const std::string directory = page_extension_directory();
  if (app.extension_commands.empty() || !g_file_test((directory + "/" + library_name).c_str(), G_FILE_TEST_IS_REGULAR))
    return;
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  std::vector<const char*> names;
  for (const auto& command : app.extension_commands) names.push_back(command.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_strv(names.data(), gssize(names.size())));
}

// Each view's Link is freed when its handler is disconnected. Its ring stays null until the page
// sends one.
void connect_page_extension(AppCore& app, const std::shared_ptr<WindowCore>& window) {
  g_signal_connect_data(window->view, "user-message-received", G_CALLBACK(on_user_message),
                        new Link{app.weak_from_this(), window, nullptr},
                        [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, GConnectFlags(0));
}

}  // namespace framework::detail

namespace framework {

// Replaces the single observer that is told each command name arriving from the extension.
void testing::observe_page_extension_calls(std::function<void(const std::string&)> observer) {
  detail::call_observer() = std::move(observer);
}

}  // namespace framework
