// The web-process half of page_roads_bench: window.__roads(road, length, resolve, reject) asks the
// UI process for `length` bytes and resolves with them in a fresh Uint8Array, as a body stream
// hands its reader. "message" has the bytes inline in the reply; "ring" has the UI process write
// them into a slot of a shared memory ring that this side named in the request.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The ring holds four slots of 1 MiB each, 4 MiB in all, so at most four ring reads can be in
// flight at once; a fifth stops the process in roads.
constexpr gsize slot_size = 1u << 20;
constexpr int slot_count = 4;

WebKitWebPage* page = nullptr;
JSCContext* context = nullptr;
// Mapped read-only on this side; the UI process writes the bytes into it.
std::uint8_t* ring = nullptr;
// Indexes of the slots no read holds, used as a stack: a slot is taken with back() and returned
// once its reply is copied out or has failed.
std::vector<int> free_slots;

// A request waiting for its reply; it holds references to both JS callbacks, and a slot of -1
// marks the "message" road.
struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
  int slot = -1;
};

// Calls resolve or reject, then drops the call's result, both callback references and the Pending
// itself, so it must run only once for each request.
void settle(Pending* pending, JSCValue* value, bool ok) {
  JSCValue* result = jsc_value_function_call(ok ? pending->resolve : pending->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  g_object_unref(result);
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  delete pending;
}

// Copies into a fresh Uint8Array that owns its bytes, so the ring slot can be reused as soon as
// this returns.
JSCValue* bytes_value(const void* data, gsize size) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  std::memcpy(jsc_value_typed_array_get_data(array, &length), data, size);
  return array;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // On a failed send, the error text rejects the promise, and the slot goes back to the free list.
  if (!reply) {
    JSCValue* text = jsc_value_new_string(context, error->message);
    g_error_free(error);
    if (pending->slot >= 0) free_slots.push_back(pending->slot);
    settle(pending, text, false);
    g_object_unref(text);
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  JSCValue* value = nullptr;
  if (pending->slot >= 0) {
    guint64 length = 0;
    g_variant_get(parameters, "(t)", &length);
    // The UI process echoes the asked length, which is clamped to one slot: an asked 2 MiB would
    // copy only 1 MiB.
    value = bytes_value(ring + gsize(pending->slot) * slot_size, MIN(length, slot_size));
    free_slots.push_back(pending->slot);
  } else {
    gsize length = 0;
    const void* bytes = g_variant_get_fixed_array(parameters, &length, 1);
    value = bytes_value(bytes, length);
  }
  settle(pending, value, true);
  g_object_unref(value);
  g_object_unref(reply);
}

void make_ring() {
  const gsize size = slot_size * slot_count;
  // The memfd is sealed against shrinking and growing, so its size stays the 4 MiB both sides map.
  int fd = memfd_create("page-roads", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) g_error("ring");
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  ring = static_cast<std::uint8_t*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
  // Pushed from 3 down to 0, so the first read takes slot 0.
  for (int slot = slot_count - 1; slot >= 0; --slot) free_slots.push_back(slot);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  // The fd travels as index 0 of the fd list, with the ring's size; no reply is asked for.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new_with_fd_list("ring", g_variant_new("(ht)", 0, guint64(size)), fds),
                                       nullptr, nullptr, nullptr);
  g_object_unref(fds);
}

void roads(char* road, double length, JSCValue* resolve, JSCValue* reject, gpointer) {
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  WebKitUserMessage* message = nullptr;
  if (std::strcmp(road, "ring") == 0) {
    if (!ring) make_ring();
    if (free_slots.empty()) g_error("more reads in flight than slots");
    pending->slot = free_slots.back();
    free_slots.pop_back();
    // The request names the slot by its byte offset (slot 2 is at 2 MiB) and gives the asked
    // length.
    message = webkit_user_message_new("ring-read", g_variant_new("(tt)", guint64(pending->slot) * slot_size, guint64(length)));
  } else {
    message = webkit_user_message_new("message", g_variant_new("(t)", guint64(length)));
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* web_page, WebKitFrame* frame, gpointer) {
  // Only the main frame gets __roads; each clearing drops the old context and installs the
  // function in the new one.
  if (!webkit_frame_is_main_frame(frame)) return;
  page = web_page;
  if (context) g_object_unref(context);
  context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "__roads", G_CALLBACK(roads), nullptr, nullptr, G_TYPE_NONE, 4,
                                              G_TYPE_STRING, G_TYPE_DOUBLE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, "__roads", function);
  g_object_unref(function);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
