/*
 * Serves the "ipc" URI scheme. The request path names a command, and the query becomes a JSON
 * object of arguments. The call goes through admit against the routes that add_binary_command
 * registered. An admitted request's body is read asynchronously in pieces into the call, capped at
 * binary_call_limit, and then the route's handler runs with a BinaryReply. The reply's shared
 * State holds the request: the first of json, error or bytes takes it and answers on the main
 * thread, and a State dropped unanswered answers 500. Every response echoes the caller's Origin
 * for CORS and forbids caching.
 */
#include "ipc_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>

#include "admission.hpp"
#include "app_core.hpp"
#include "window_core.hpp"

namespace framework::detail {

namespace {

// Key under which the Routes table hangs on the web context; finding it there means the scheme is
// already registered on that context.
constexpr const char* routes_key = "framework-ipc-routes";

struct Route {
  std::vector<Arg> args;
  BinaryHandler handler;
};

// One table per web context. The app is held weakly, so a request that arrives after the app is
// gone gets 404 instead of keeping the app alive.
struct Routes {
  std::weak_ptr<AppCore> app;
  std::map<std::string, Route> routes;
};

// Percent-decodes one segment. A segment g_uri_unescape_segment cannot decode comes back as empty
// text.
std::string unescape(std::string_view text) {
  char* plain = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  std::string out = plain ? plain : "";
  g_free(plain);
  return out;
}

// Splits on '&', then on the first '=' of each pair. A pair without '=' gets an empty value, and a
// later duplicate key overwrites an earlier one. Example: "n=42&name=a%20b&flag" gives
// {"n":42,"name":"a b","flag":""}.
json query_args(std::string_view query) {
  json args = json::object();
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    std::string key = unescape(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : unescape(pair.substr(eq + 1));
    // Only one to fifteen plain digits become integers, so std::stoll cannot overflow. "-5", "1.5"
    // and a 16-digit value stay text, and "0012" becomes 12.
    const bool whole = !value.empty() && value.size() <= 15 && value.find_first_not_of("0123456789") == std::string::npos;
    args[key] = whole ? json(std::stoll(value)) : json(value);
  }
  return args;
}

// The page's own Origin is echoed back; "*" is used when the header is absent or empty.
std::string allowed_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin && *origin ? origin : "*";
}

// Builds the CORS and no-store headers and finishes the request. The caller keeps and releases its
// own body stream; only the response reference is dropped here.
void respond(WebKitURISchemeRequest* request, int status, GInputStream* body, gint64 length, const char* type) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowed_origin(request).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Wraps text in a memory stream with its exact length, then drops this function's references once
// respond has finished the request.
void respond_bytes(WebKitURISchemeRequest* request, int status, const std::string& text, const char* type) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  respond(request, status, stream, gint64(text.size()), type);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// Guarded by the mutex because a reply may be given from any thread.
struct BinaryReply::State {
  std::mutex mutex;
  WebKitURISchemeRequest* request = nullptr;

  // Hands the request over exactly once.
  WebKitURISchemeRequest* take() {
    std::lock_guard lock(mutex);
    // Leaves null behind, so every later caller gets null and returns without answering.
    return std::exchange(request, nullptr);
  }
  // Runs when the last copy of the reply is dropped. If no answer took the request, a 500 is
  // posted to the main thread, which also releases the reference.
  ~State() {
    if (auto* left = take())
      post_to_main([left] {
        respond_bytes(left, 500, "The command ended without an answer.", "text/plain");
        g_object_unref(left);
      });
  }
};

namespace {

// Lives on the heap across the asynchronous reads. It owns the request reference taken in
// on_ipc_request, and every exit path releases that reference or hands it on.
struct BodyRead {
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  BinaryHandler handler;
  AppHandle app;
  BinaryCall call;
};

void dispatch(BodyRead* read);

// Each completed read ends in one of four ways: a failed read answers 400, a zero-length read
// dispatches, a read crossing the limit answers 413, and otherwise the chunk is appended and the
// next read of up to 1 MiB is queued with the same record.
void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) {
    respond_bytes(read->request, 400, error ? error->message : "The request body could not be read.", "text/plain");
    if (error) g_error_free(error);
    g_object_unref(read->stream);
    g_object_unref(read->request);
    delete read;
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  // An empty chunk marks the end of the body.
  if (size == 0) {
    g_bytes_unref(bytes);
    return dispatch(read);
  }
  // Checked before appending, so the buffer never exceeds the limit. With the 16 MiB limit
  // (16777216 bytes), a body of exactly that size passes, and one byte more is refused at the
  // chunk that crosses it.
  if (read->call.body.size() + size > binary_call_limit) {
    g_bytes_unref(bytes);
    respond_bytes(read->request, 413, "The request body is too large for one call.", "text/plain");
    g_object_unref(read->stream);
    g_object_unref(read->request);
    delete read;
    return;
  }
  read->call.body.insert(read->call.body.end(), chunk, chunk + size);
  g_bytes_unref(bytes);
  g_input_stream_read_bytes_async(read->stream, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, read);
}

// Hands the request reference to a fresh State, so the handler's first answer, or the State's
// destructor, releases it. The stream is null when the request had no body.
void dispatch(BodyRead* read) {
  auto state = std::make_shared<BinaryReply::State>();
  state->request = read->request;  // the state now holds the reference
  if (read->stream) g_object_unref(read->stream);
  read->handler(read->app, std::move(read->call), BinaryReply(state));
  delete read;
}

// Preflight OPTIONS requests are answered 204 before anything else is checked.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* routes = static_cast<Routes*>(data);
  auto core = routes->app.lock();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "OPTIONS") return respond_bytes(request, 204, "", "text/plain");
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  const std::string uri = raw_uri ? raw_uri : "";
  if (!core || !uri.starts_with("ipc://localhost/")) return respond_bytes(request, 404, "Not found.", "text/plain");

  std::string_view rest = std::string_view(uri).substr(std::string_view("ipc://localhost/").size());
  const size_t question = rest.find('?');
  InvokeRequest invoke;
  invoke.command = unescape(rest.substr(0, question));
  // Without a '?' the arguments are an empty object.
  invoke.args = question == std::string_view::npos ? json::object() : query_args(rest.substr(question + 1));
  identify_caller(*core, webkit_uri_scheme_request_get_web_view(request), invoke);
  const Route* route = nullptr;
  // The lookup records the matching route for later use. The route is read below only when admit
  // refuses nothing, so an admitted call is expected to have found its command here.
  auto refused = admit(core->context.authority, invoke, [&]() -> std::optional<std::span<const Arg>> {
    auto found = routes->routes.find(invoke.command);
    if (found == routes->routes.end()) return std::nullopt;
    route = &found->second;
    return std::span<const Arg>(route->args);
  });
  if (refused) {
    // Refusal kinds map to statuses: Denied gives 403, NotFound gives 404, and any other kind
    // gives 400.
    const int status = refused->kind == Refusal::Kind::Denied     ? 403
                       : refused->kind == Refusal::Kind::NotFound ? 404
                                                                  : 400;
    return respond_bytes(request, status, refused->message, "text/plain");
  }

  auto* read = new BodyRead{request, webkit_uri_scheme_request_get_http_body(request), route->handler,
                            core->handle(), BinaryCall{std::move(invoke), {}}};
  // This reference belongs to the BodyRead and goes with it to the reply's State.
  g_object_ref(request);
  // A request without a body stream is dispatched at once with an empty body.
  if (!read->stream) return dispatch(read);
  g_input_stream_read_bytes_async(read->stream, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, read);
}

}  // namespace

BinaryReply::BinaryReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Takes the request on the calling thread and answers on the main thread. The dump replaces
// invalid UTF-8 instead of throwing.
void BinaryReply::json(const framework::json& value) const {
  auto* request = state_->take();
  if (!request) return;
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  post_to_main([request, text = std::move(text)] {
    respond_bytes(request, 200, text, "application/json");
    g_object_unref(request);
  });
}

// The status and message are sent as given, as plain text.
void BinaryReply::error(int status, const std::string& message) const {
  auto* request = state_->take();
  if (!request) return;
  post_to_main([request, status, message] {
    respond_bytes(request, status, message, "text/plain");
    g_object_unref(request);
  });
}

// The vector moves into a heap holder that the GBytes frees, so the body is not copied again. An
// empty body answers 204.
void BinaryReply::bytes(std::vector<std::uint8_t> bytes) const {
  auto* request = state_->take();
  if (!request) return;
  post_to_main([request, bytes = std::move(bytes)]() mutable {
    auto* held = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(held->data(), held->size(),
                                              [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    respond(request, g_bytes_get_size(body) ? 200 : 204, stream, gint64(g_bytes_get_size(body)), "application/octet-stream");
    g_object_unref(stream);
    g_bytes_unref(body);
    g_object_unref(request);
  });
}

// The first call for a context creates the table, ties its deletion to the context, registers the
// scheme with the table as its data, and marks "ipc" as secure and CORS-enabled. Later calls only
// add routes, and the app recorded at that first call is kept.
void add_binary_command(const AppHandle& app, WebKitWebContext* context, std::string key, std::vector<Arg> args,
                        BinaryHandler handler) {
  auto* routes = static_cast<Routes*>(g_object_get_data(G_OBJECT(context), routes_key));
  if (!routes) {
    routes = new Routes{app.core(), {}};
    g_object_set_data_full(G_OBJECT(context), routes_key, routes, [](gpointer data) { delete static_cast<Routes*>(data); });
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, routes, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  }
  // A key registered again replaces its earlier route.
  routes->routes[std::move(key)] = Route{std::move(args), std::move(handler)};
}

}  // namespace framework::detail
