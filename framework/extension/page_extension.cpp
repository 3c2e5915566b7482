// The framework's library in the web processes. For the application's own documents only (the
// main frame of an app://localhost page), it offers the bridge script one call for the commands
// the UI process listed at start: the call goes as a user message, and bytes come back through a
// shared memory ring instead of text (page_extension_protocol.hpp). Any other document gets
// nothing from it, whatever the window. Everything here runs on the web process's main thread.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "page_extension_protocol.hpp"

namespace {

namespace protocol = framework::page_extension;

std::vector<std::string> commands;  // from the UI process, once

struct Ring {
  std::uint8_t* bytes = nullptr;
  ~Ring() {
    if (bytes) munmap(bytes, protocol::ring_size);
  }
};

struct Page {
  WebKitWebPage* page = nullptr;
  JSCContext* context = nullptr;  // the current document's, when it is one of ours
  std::uint64_t document = 0;     // counts the documents the page has shown
  std::unique_ptr<Ring> ring;
  bool ring_failed = false;
  std::vector<int> free_slots;
  std::set<std::string> streaming;  // calls whose last answer filled its slot
  ~Page() {
    if (context) g_object_unref(context);
  }
};

using SharedPage = std::shared_ptr<Page>;
constexpr const char* page_key = "framework-page-extension";

struct Pending {
  std::weak_ptr<Page> page;
  std::uint64_t document;
  int slot;
  std::string key;  // the command and its arguments
  JSCValue* resolve;
  JSCValue* reject;
  JSCValue* ready = nullptr;  // a slot's worth of page memory, made while the answer is on its way
  ~Pending() {
    g_object_unref(resolve);
    g_object_unref(reject);
    if (ready) g_object_unref(ready);
  }
};

// A ring the page's web process owns and the UI process writes into; sealed so that nobody can
// shrink it under the UI process's mapping.
void make_ring(Page& page) {
  page.ring_failed = true;
  int fd = memfd_create("framework-page-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return;
  void* mapped = MAP_FAILED;
  if (ftruncate(fd, off_t(protocol::ring_size)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    mapped = mmap(nullptr, protocol::ring_size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    close(fd);
    return;
  }
  auto ring = std::make_unique<Ring>();
  ring->bytes = static_cast<std::uint8_t*>(mapped);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  webkit_web_page_send_message_to_view(
      page.page,
      webkit_user_message_new_with_fd_list(protocol::ring_message, g_variant_new("(ht)", 0, guint64(protocol::ring_size)), fds),
      nullptr, nullptr, nullptr);
  g_object_unref(fds);
  for (int slot = protocol::slot_count - 1; slot >= 0; --slot) page.free_slots.push_back(slot);
  page.ring = std::move(ring);
  page.ring_failed = false;
}

JSCValue* bytes_value(JSCContext* context, const void* data, gsize size) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  if (size) std::memcpy(jsc_value_typed_array_get_data(array, &length), data, size);
  return array;
}

// A slot's worth of page memory, touched now: the first write to fresh memory costs far more
// than the copy, and this way it is paid while the UI process fetches the bytes.
JSCValue* ready_array(JSCContext* context) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, protocol::slot_size);
  gsize length = 0;
  auto* bytes = static_cast<volatile std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
  const auto page_size = gsize(sysconf(_SC_PAGESIZE));
  for (gsize at = 0; at < length; at += page_size) bytes[at] = 0;
  return array;
}

// The bytes of a slot in the page's memory: in the array made beforehand when they fill most of
// it, else in one of their own size.
JSCValue* slot_value(Page& page, Pending& pending, gsize size) {
  const std::uint8_t* bytes = page.ring->bytes + std::size_t(pending.slot) * protocol::slot_size;
  if (!pending.ready || size < protocol::slot_size / 2) return bytes_value(page.context, bytes, size);
  gsize length = 0;
  std::memcpy(jsc_value_typed_array_get_data(pending.ready, &length), bytes, size);
  if (size == protocol::slot_size) return JSC_VALUE(g_object_ref(pending.ready));
  JSCValue* buffer = jsc_value_typed_array_get_buffer(pending.ready);
  JSCValue* view = jsc_value_new_typed_array_with_buffer(buffer, JSC_TYPED_ARRAY_UINT8, 0, gssize(size));
  g_object_unref(buffer);
  return view;
}

// The answer as the page's value, or nothing when it is a rejection (its text in `error`).
JSCValue* answer_value(Page& page, Pending& pending, WebKitUserMessage* reply, std::string& error) {
  if (!reply) return nullptr;
  const std::string name = webkit_user_message_get_name(reply);
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (name == protocol::bytes_answer && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
    guint64 length = 0;
    g_variant_get(parameters, "(t)", &length);
    if (pending.slot >= 0 && page.ring && length <= protocol::slot_size) {
      // A call whose answer fills its slot is likely a body read in pieces: the next one gets its
      // memory ready while the UI process fetches its bytes.
      if (length == protocol::slot_size)
        page.streaming.insert(pending.key);
      else
        page.streaming.erase(pending.key);
      return slot_value(page, pending, length);
    }
  } else if (name == protocol::inline_answer && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize length = 0;
    const void* bytes = g_variant_get_fixed_array(parameters, &length, 1);
    return bytes_value(page.context, bytes, length);
  } else if (name == protocol::value_answer && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    return jsc_value_new_from_json(page.context, g_variant_get_string(parameters, nullptr));
  } else if (name == protocol::error_answer && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    error = g_variant_get_string(parameters, nullptr);
    return nullptr;
  }
  error = "The native bridge answered in an unknown form.";
  return nullptr;
}

// Calls `callback` with `value` (taken).
void settle(JSCValue* callback, JSCValue* value) {
  if (JSCValue* returned = jsc_value_function_call(callback, JSC_TYPE_VALUE, value, G_TYPE_NONE)) g_object_unref(returned);
  g_object_unref(value);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* failure = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure);
  auto page = pending->page.lock();
  // A document that is gone, or that another one replaced, gets nothing.
  if (page) page->streaming.erase(pending->key);
  if (page && page->document == pending->document && page->context) {
    std::string error = failure ? failure->message : "";
    if (JSCValue* value = answer_value(*page, *pending, reply, error))
      settle(pending->resolve, value);
    else
      settle(pending->reject, jsc_value_new_string(page->context, error.c_str()));
  }
  if (page && pending->slot >= 0 && page->ring) page->free_slots.push_back(pending->slot);
  if (failure) g_error_free(failure);
  if (reply) g_object_unref(reply);
}

// The document a call was offered to.
struct Offer {
  std::weak_ptr<Page> page;
  std::uint64_t document;
};

// call(command, arguments as JSON text, resolve, reject), for the bridge script.
void call(const char* command, const char* arguments, JSCValue* resolve, JSCValue* reject, gpointer data) {
  const auto& offer = *static_cast<Offer*>(data);
  auto page = offer.page.lock();
  if (!page || !page->context || page->document != offer.document) {
    settle(reject, jsc_value_new_string(jsc_value_get_context(reject), "The native bridge is not available."));
    return;
  }
  if (!page->ring && !page->ring_failed) make_ring(*page);
  int slot = -1;
  if (!page->free_slots.empty()) {
    slot = page->free_slots.back();
    page->free_slots.pop_back();
  }
  const std::string name = command ? command : "", text = arguments ? arguments : "{}";
  auto* pending = new Pending{page, page->document, slot, name + '\n' + text, JSC_VALUE(g_object_ref(resolve)),
                              JSC_VALUE(g_object_ref(reject))};
  GVariant* parameters = g_variant_new("(ssi)", name.c_str(), text.c_str(), gint32(slot));
  webkit_web_page_send_message_to_view(page->page, webkit_user_message_new(protocol::call_message, parameters), nullptr,
                                       on_answer, pending);
  if (slot >= 0 && page->streaming.contains(pending->key)) pending->ready = ready_array(page->context);
}

// Leaves the call and the list of its commands where the bridge script takes them from.
void offer(JSCContext* context, const SharedPage& page) {
  JSCValue* function = jsc_value_new_function(context, "call", G_CALLBACK(call), new Offer{page, page->document},
                                              [](gpointer data) { delete static_cast<Offer*>(data); },
                                              G_TYPE_NONE, 4, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  std::vector<const char*> names;
  for (const auto& name : commands) names.push_back(name.c_str());
  names.push_back(nullptr);
  JSCValue* list = jsc_value_new_array_from_strv(context, names.data());
  const std::string define = std::string("(call, commands) => Object.defineProperty(globalThis, Symbol.for(\"") +
                             protocol::global_key +
                             "\"), { value: Object.freeze({ call, commands: Object.freeze(commands) }), configurable: true })";
  JSCValue* definer = jsc_context_evaluate(context, define.c_str(), -1);
  JSCValue* done = jsc_value_function_call(definer, JSC_TYPE_VALUE, function, JSC_TYPE_VALUE, list, G_TYPE_NONE);
  if (done) g_object_unref(done);
  g_object_unref(definer);
  g_object_unref(list);
  g_object_unref(function);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* web_page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* held = static_cast<SharedPage*>(g_object_get_data(G_OBJECT(web_page), page_key));
  if (!held) return;
  const SharedPage& page = *held;
  ++page->document;
  if (page->context) g_object_unref(page->context);
  page->context = nullptr;
  const char* uri = webkit_frame_get_uri(frame);
  if (commands.empty() || !uri || !std::string_view(uri).starts_with(protocol::document_prefix)) return;
  page->context = webkit_frame_get_js_context_for_script_world(frame, world);
  offer(page->context, page);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* web_page, gpointer) {
  auto* page = new SharedPage(std::make_shared<Page>());
  (*page)->page = web_page;
  g_object_set_data_full(G_OBJECT(web_page), page_key, page, [](gpointer data) { delete static_cast<SharedPage*>(data); });
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                GVariant* data) {
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** names = g_variant_get_strv(data, &count);
    commands.assign(names, names + count);
    g_free(names);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
