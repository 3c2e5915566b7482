/*
 * Connects a WebKit view's page to AppCore. create_user_content_manager injects the bridge and
 * link scripts and registers the "framework" message handler; on_message parses each call into an
 * InvokeRequest, identifies the caller and passes it to handle_invoke with a Responder whose
 * answer is posted to the main thread and returned as the reply. ChannelData holds only weak
 * pointers, so a signal arriving after the app or window is gone replies with an error or does
 * nothing; each signal connection owns its own ChannelData, freed by free_data when disconnected.
 * Load tracking drops a window's listeners on each committed navigation, and dispatch_event
 * delivers events through the bridge.
 */
#include "ipc_channel.hpp"

#include <webkit2/webkit2.h>

#include "admission.hpp"
#include "app_core.hpp"
#include "scripts.hpp"
#include "window_core.hpp"

namespace framework::detail {

namespace {

// Must match the detail of the signal name connected in create_user_content_manager.
constexpr const char* handler_name = "framework";

struct ChannelData {
  std::weak_ptr<AppCore> app;
  std::weak_ptr<WindowCore> window;
};

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const json& envelope) {
  // Invalid UTF-8 in strings is replaced instead of making dump throw.
  std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_from_json(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// A binary value (json::binary) reaches the page as a Uint8Array, the whole of it in one reply
// message: WebKit hands scheme answers to the page in reads of 8 KiB, each its own message between
// the processes, which caps large bodies at a few MiB/s. The bytes travel as base64 text, the one
// form of a large value that WebKit carries across without walking it element by element; the
// bridge turns it back into bytes.
void reply_with_bytes(WebKitScriptMessageReply* reply, JSCContext* context, const std::vector<std::uint8_t>& bytes) {
  // Base64 grows data by a third: every 3 bytes become 4 characters, so 3 MiB travels as 4 MiB of
  // text.
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  JSCValue* value = jsc_value_new_string(context, text);
  g_free(text);
  JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* yes = jsc_value_new_boolean(context, TRUE);
  jsc_value_object_set_property(envelope, "ok", yes);
  jsc_value_object_set_property(envelope, "bytes", yes);
  jsc_value_object_set_property(envelope, "value", value);
  webkit_script_message_reply_return_value(reply, envelope);
  g_object_unref(yes);
  g_object_unref(envelope);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* data = static_cast<ChannelData*>(user_data);
  auto app = data->app.lock();
  auto window = data->window.lock();
  JSCContext* context = jsc_value_get_context(message);
  // A view that is gone or an app already destroyed still gets an answer, so the page's call does
  // not hang.
  if (!app || !window || !window->view) {
    reply_with(reply, context, {{"ok", false}, {"error", "The window is gone."}});
    return TRUE;
  }

  json parsed;
  if (char* text = jsc_value_to_json(message, 0)) {
    // Parsing without exceptions yields a discarded value on bad text, which is not an object and
    // so gets the error reply below.
    parsed = json::parse(text, nullptr, false);
    g_free(text);
  }
  InvokeRequest request;
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    reply_with(reply, context, {{"ok", false}, {"error", "A command call needs a command name."}});
    return TRUE;
  }
  request.command = parsed["cmd"].get<std::string>();
  if (parsed.contains("args")) request.args = parsed["args"];
  // Commands always see an object, even when the page sent an array or no args.
  if (!request.args.is_object()) request.args = json::object();
  identify_caller(*app, window->view, request);

  // Both references are kept because the Responder may answer later and from another thread; the
  // posted task releases them. An unanswered Responder still answers on destruction, so they are
  // released.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  Responder responder([reply, context](bool ok, json value) {
    // Answers travel back through the main thread, where the reply object lives.
    post_to_main([reply, context, ok, value = std::move(value)] {
      // Only a successful answer can be bytes; a rejection always travels as JSON.
      if (ok && value.is_binary())
        reply_with_bytes(reply, context, value.get_binary());
      else
        reply_with(reply, context, ok ? json{{"ok", true}, {"value", value}} : json{{"ok", false}, {"error", value}});
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  app->handle_invoke(Invoke{std::move(request), std::move(responder)});
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
  // A page that navigates away takes its listeners with it.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* data = static_cast<ChannelData*>(user_data);
  auto app = data->app.lock();
  auto window = data->window.lock();
  if (!app || !window) return;
  std::lock_guard lock(app->mutex);
  // Every listener registered from this window label goes, under the same mutex the event commands
  // use.
  std::erase_if(app->listeners, [&](const Listener& l) { return l.window_label == window->label; });
}

void free_data(gpointer data, GClosure*) { delete static_cast<ChannelData*>(data); }

}  // namespace

WebKitUserContentManager* create_user_content_manager(AppCore& app, const std::shared_ptr<WindowCore>& window) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const char* source : {scripts::ipc_bridge, scripts::link_opener}) {
    // Injected into the top frame only, so frames inside the page get no bridge.
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
  g_signal_connect_data(manager, "script-message-with-reply-received::framework", G_CALLBACK(on_message),
                        new ChannelData{app.weak_from_this(), window}, free_data, GConnectFlags(0));
  return manager;
}

void connect_load_tracking(AppCore& app, const std::shared_ptr<WindowCore>& window) {
  g_signal_connect_data(window->view, "load-changed", G_CALLBACK(on_load_changed),
                        new ChannelData{app.weak_from_this(), window}, free_data, GConnectFlags(0));
}

void AppCore::dispatch_event(const std::string& label, std::int64_t handler, const std::string& text) {
  auto window = find_window(label);
  // Events for a closed or viewless window are dropped.
  if (!window || window->closed || !window->view) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The handler number travels as a double, so ids beyond 2^53 would lose precision.
  g_variant_dict_insert(&dict, "id", "d", static_cast<double>(handler));
  g_variant_dict_insert(&dict, "text", "s", text.c_str());
  GVariant* args = g_variant_dict_end(&dict);
  // The result is ignored; a page whose bridge is not installed simply drops the event.
  webkit_web_view_call_async_javascript_function(
      window->view, "const b = window[Symbol.for('framework.ipc')]; if (b) b.dispatch(id, text);", -1, args,
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace framework::detail
