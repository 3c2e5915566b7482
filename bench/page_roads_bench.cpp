// Roads for bytes from the UI process into a page, measured the way a response body is read: the
// page asks for one 1 MiB piece, waits for it in a fresh Uint8Array, asks for the next. Roads:
// a script message reply of base64 text (the command channel), a web-process extension with the
// bytes inline in its user message reply, and the same extension with the bytes written into a
// slot of a shared memory ring it named in the request (one or two pieces asked for at once).
// Every road copies the piece once in the UI process, as a body taken from a pipe is. Prints
// MiB/s and each road's ratio to the command channel, from one run.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "../framework/tests/support/pages.hpp"

namespace {

using testing_support::replaced;

constexpr size_t total = 64u << 20;
constexpr size_t piece = 1u << 20;

constexpr const char* page = R"(<!doctype html><script>
const total = @TOTAL@, piece = @PIECE@;
const channel = () => window.webkit.messageHandlers.channel.postMessage(piece).then((text) => Uint8Array.fromBase64(text));
const road = (name) => () => new Promise((resolve, reject) => window.__roads(name, piece, resolve, reject));
async function run(read, inflight) {
  let asked = 0, got = 0, check = 0;
  const start = performance.now();
  const worker = async () => {
    while (asked < total) {
      asked += piece;
      const bytes = await read();
      if (!(bytes instanceof Uint8Array)) throw new Error("not bytes");
      got += bytes.length;
      check += bytes[bytes.length - 1];
    }
  };
  await Promise.all(Array.from({ length: inflight }, worker));
  if (got !== total || check !== (total / piece) * 7) throw new Error("wrong bytes");
  return performance.now() - start;
}
(async () => {
  const r = {};
  const only = new URLSearchParams(location.search).get("only");
  const want = (name) => !only || only === name;
  if (want("channel")) r.channel = await run(channel, 1);
  if (want("message")) r.message = await run(road("message"), 1);
  if (want("ring")) r.ring = await run(road("ring"), 1);
  if (want("ring2")) r.ring2 = await run(road("ring"), 2);
  window.webkit.messageHandlers.done.postMessage(JSON.stringify(r));
})().catch((e) => window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) })));
</script>)";

std::vector<std::uint8_t> source(piece, 7);
std::uint8_t* ring = nullptr;
size_t ring_size = 0;
std::string outcome;

// The piece as a pipe would hand it over: a fresh copy.
std::vector<std::uint8_t>* copied() { return new std::vector<std::uint8_t>(source); }

void on_channel(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  auto* bytes = copied();
  gchar* text = g_base64_encode(bytes->data(), bytes->size());
  delete bytes;
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
  const std::string name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == "ring") {
    gint32 handle = 0;
    guint64 size = 0;
    g_variant_get(parameters, "(ht)", &handle, &size);
    int fd = g_unix_fd_list_get(webkit_user_message_get_fd_list(message), handle, nullptr);
    ring = static_cast<std::uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ring_size = size;
    close(fd);
  } else if (name == "ring-read") {
    guint64 offset = 0, length = 0;
    g_variant_get(parameters, "(tt)", &offset, &length);
    std::memcpy(ring + offset, source.data(), std::min<size_t>(length, ring_size - offset));
    webkit_user_message_send_reply(message, webkit_user_message_new("ok", g_variant_new("(t)", length)));
  } else if (name == "message") {
    auto* bytes = copied();
    GVariant* value = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
                                              [](gpointer held) { delete static_cast<std::vector<std::uint8_t>*>(held); }, bytes);
    webkit_user_message_send_reply(message, webkit_user_message_new("ok", value));
  } else {
    return FALSE;
  }
  return TRUE;
}

double number(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 3);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(context, PAGE_ROADS_EXTENSION_DIR);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "channel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::channel", G_CALLBACK(on_channel), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "done", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::done", G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*, gpointer) {
                     char* text = jsc_value_to_string(value);
                     outcome = text;
                     g_free(text);
                     gtk_main_quit();
                   }),
                   nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  const std::string html = replaced(replaced(page, "@TOTAL@", std::to_string(total)), "@PIECE@", std::to_string(piece));
  // A road's name as the argument runs that road alone (for a profiler).
  const std::string base = std::string("https://roads.invalid/") + (argc > 1 ? std::string("?only=") + argv[1] : "");
  webkit_web_view_load_html(view, html.c_str(), base.c_str());
  g_timeout_add_seconds(300, [](gpointer) -> gboolean {
    outcome = "{\"error\":\"timed out\"}";
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  if (outcome.find("error") != std::string::npos) {
    std::fprintf(stderr, "the page failed: %s\n", outcome.c_str());
    return 1;
  }
  const double channel = number(outcome, "channel");
  if (argc > 1) return std::printf("%s\n", outcome.c_str()), 0;
  auto rate = [](double ms) { return (total / 1048576.0) / (ms / 1000); };
  std::printf("roads into the page, %zu MiB in pieces of %zu KiB asked for one by one\n", total >> 20, piece >> 10);
  std::printf("  command channel, base64 reply:        %8.1f MiB/s\n", rate(channel));
  for (auto [key, label] : {std::pair{"message", "extension, bytes in the reply:  "}, std::pair{"ring", "extension, shared ring slot:    "},
                            std::pair{"ring2", "extension, ring, two in flight: "}}) {
    const double ms = number(outcome, key);
    std::printf("  %s     %8.1f MiB/s   road/channel = %.2f\n", label, rate(ms), channel / ms);
  }
  return 0;
}
