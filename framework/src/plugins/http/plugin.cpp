// The page's HTTP fetch: JSON commands create, send and cancel requests; request bodies travel
// over the ipc scheme in pieces ("plugin:http|fetch" carries them), and "fetch_read_body" answers
// the response body one piece per call, as bytes: through the page extension's shared memory in
// the application's own documents, else through the command channel.

#include <framework/app.hpp>
#include <framework/plugins.hpp>

#include <glib.h>

#include <chrono>

#include "app_core.hpp"
#include "ipc_scheme.hpp"
#include "page_extension_host.hpp"

// Only declared, because the pointer is cast and passed on but never dereferenced here.
typedef struct _WebKitWebContext WebKitWebContext;
#include "plugins/http/body_reader.hpp"
#include "plugins/http/engine.hpp"
#include "plugins/http/errors.hpp"

namespace framework::plugins {

namespace {

using http::Engine;

// The piece size handed to BodyReaders: 1 << 20 = 1,048,576 bytes.
constexpr size_t piece_size = 1u << 20;
// Two milliseconds, given to BodyReaders together with schedule_on_main_loop as the delay it may
// schedule.
constexpr std::chrono::milliseconds coalesce_moment{2};

// Builds a JSON list of [name, value] pairs in the order the headers are stored, keeping repeated
// names; two Set-Cookie headers give two entries.
json headers_json(const http::Headers& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back(json::array({name, value}));
  return list;
}

// Returns an error text or nullopt. A null or missing value leaves headers untouched. A bad
// element fails the whole list, but pairs before it have already been appended to headers.
std::optional<std::string> read_headers(const json& value, http::Headers& headers) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) return "invalid args `headers`: expected a list of [name, value] pairs";
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return "invalid args `headers`: expected a list of [name, value] pairs";
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return std::nullopt;
}

// A later call on a request must still be admitted by the allow-list that came with it.
bool admitted(const Engine& engine, std::uint64_t rid, const InvokeRequest& request) {
  // current_url is empty once the engine no longer knows rid, and a call without a scope is
  // refused, so unknown requests and scope-less calls both count as not admitted.
  auto url = engine.current_url(rid);
  return url && request.scope && scope_allows(*request.scope, *url);
}

// The moment a slow body's read waits is timed on the main loop.
void schedule_on_main_loop(std::chrono::milliseconds delay, std::function<void()> work) {
  // The timer is created inside work posted to the main thread, so the GLib source is added from
  // there rather than from the calling thread.
  detail::post_to_main([delay, work = std::move(work)]() mutable {
    using Work = std::function<void()>;
    // The heap copy of work runs once, because the callback returns G_SOURCE_REMOVE. The destroy
    // notifier deletes it after that run, or when the source is removed before firing.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<Work*>(data))();
          return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
  });
}

// Answers one read of the response body (body_reader.hpp); the request is forgotten once a read
// has met the end of its body. The page keeps no more than a couple of reads in flight per body,
// which bounds what waits anywhere between the server and the page.
void read_piece(const std::shared_ptr<Engine>& engine, http::BodyReaders& readers, std::uint64_t rid,
                const std::shared_ptr<http::BytePipe>& pipe, http::PieceOutlet reply) {
  // Only a weak reference goes into the end callback, so a pending read does not keep the engine
  // alive; if the engine is already gone when the body ends, nothing is released.
  std::weak_ptr<Engine> weak = engine;
  readers.read(rid, pipe, std::move(reply), [weak, rid] {
    if (auto engine = weak.lock()) engine->release(rid);
  });
}

// Keeps one engine and one reader set, both shared by every handler. commands() and
// setup_web_context copy the shared pointers into their lambdas, so handlers keep both alive
// however long they are held.
class HttpPlugin : public Plugin {
 public:
  std::string name() const override { return "http"; }

  std::vector<Command> commands() override {
    // Copied into locals so the lambdas capture shared pointers rather than this.
    auto engine = engine_;
    auto readers = readers_;
    return {
        {"fetch",
         {{"method", ArgType::String},
          {"url", ArgType::String},
          {"headers", ArgType::Array, Arg::Optional},
          {"maxRedirections", ArgType::Integer, Arg::Optional},
          {"hasBody", ArgType::Boolean, Arg::Optional},
          {"bodyLength", ArgType::Integer, Arg::Optional}},
         [engine](const AppHandle&, Invoke invoke) {
           const json& args = invoke.request.args;
           http::FetchOptions options;
           options.method = args["method"].get<std::string>();
           options.url = args["url"].get<std::string>();
           // A header list that fails to parse rejects the call before any request is created.
           if (auto bad = read_headers(args.value("headers", json()), options.headers))
             return invoke.responder.reject(*bad);
           // A non-integer maxRedirections is ignored rather than rejected, leaving the option as
           // FetchOptions sets it.
           if (args.contains("maxRedirections") && args["maxRedirections"].is_number_integer())
             options.max_redirections = args["maxRedirections"].get<int>();
           // Only a JSON true sets has_body; false, null, a missing key or the string "true" leave
           // it false.
           options.has_body = args.value("hasBody", json(false)) == json(true);
           // A negative or non-integer bodyLength is dropped and the option keeps its FetchOptions
           // value; -1 is ignored, while 42 is stored as 42.
           if (args.contains("bodyLength") && args["bodyLength"].is_number_integer() && args["bodyLength"].get<std::int64_t>() >= 0)
             options.body_length = args["bodyLength"].get<std::uint64_t>();
           // create yields either the new request id, which the page receives, or an error text
           // that rejects the call unchanged.
           auto rid = engine->create(std::move(options), invoke.request.scope);
           if (!rid) return invoke.responder.reject(rid.error());
           invoke.responder.resolve(rid.value());
         }},
        {"fetch_send",
         {{"rid", ArgType::Integer}},
         [engine](const AppHandle&, Invoke invoke) {
           const auto rid = invoke.request.args["rid"].get<std::uint64_t>();
           // The URL is read first so that an unknown rid is told apart from one this call's scope
           // refuses.
           auto url = engine->current_url(rid);
           if (!url) return invoke.responder.reject(http::errors::unknown_request);
           // A request whose current URL this call's scope refuses is cancelled as well as
           // refused, so it cannot be sent later.
           if (!admitted(*engine, rid, invoke.request)) {
             engine->cancel(rid, http::errors::cancelled);
             return invoke.responder.reject(http::errors::not_allowed(url->serialize()));
           }
           // The answer waits for the send callback and carries only the response head; the body
           // is read separately through fetch_read_body with the same rid.
           engine->send(rid, [responder = invoke.responder, rid](Result<http::FetchResponse> result) {
             if (!result) return responder.reject(result.error());
             const auto& response = result.value();
             responder.resolve({{"rid", rid},
                                {"status", response.status},
                                {"statusText", response.status_text},
                                {"headers", headers_json(response.headers)},
                                {"url", response.url}});
           });
         }},
        {"fetch_read_body",
         {{"rid", ArgType::Integer}},
         [engine, readers](const AppHandle&, Invoke invoke) {
           // The next piece as bytes, or null at the end of the body.
           const auto rid = invoke.request.args["rid"].get<std::uint64_t>();
           // Only a request with a response body pipe can be read; an unknown or ended rid is
           // rejected.
           auto pipe = engine->response_body(rid);
           if (!pipe) return invoke.responder.reject(http::errors::unknown_request);
           // Checked on every read, against the URL the engine reports for the request at that
           // moment.
           if (!admitted(*engine, rid, invoke.request))
             return invoke.responder.reject(http::errors::not_allowed(engine->current_url(rid)->serialize()));
           // Each read answers this one call, either with a piece or with the failure text.
           read_piece(engine, *readers, rid, pipe,
                      {[responder = invoke.responder](std::vector<std::uint8_t> piece) {
                         if (piece.empty()) return responder.resolve(nullptr);
                         responder.resolve(json::binary(std::move(piece)));
                       },
                       [responder = invoke.responder](std::string failure) { responder.reject(std::move(failure)); }});
         }},
        {"fetch_cancel",
         {{"rid", ArgType::Integer}},
         [engine](const AppHandle&, Invoke invoke) {
           // The result of cancel is not checked, so cancelling an unknown or finished rid still
           // resolves.
           engine->cancel(invoke.request.args["rid"].get<std::uint64_t>(), http::errors::cancelled);
           invoke.responder.resolve(nullptr);
         }},
        {"fetch_cancel_body",
         {{"rid", ArgType::Integer}},
         [engine](const AppHandle&, Invoke invoke) {
           // Same as fetch_cancel, but the request ends with the body-cancelled text.
           engine->cancel(invoke.request.args["rid"].get<std::uint64_t>(), http::errors::body_cancelled);
           invoke.responder.resolve(nullptr);
         }},
    };
  }

  // The page goes with the loop; its requests end with it.
  void on_exit(const AppHandle&) override { engine_->stop(); }

  void setup_web_context(const AppHandle& app, void* web_context) override {
    auto* context = static_cast<WebKitWebContext*>(web_context);
    auto engine = engine_;
    auto readers = readers_;
    // Pieces of a response body are the calls that carry the most bytes into the page.
    detail::carry_by_page_extension(app, "plugin:http|fetch_read_body");
    // Each call carries one piece of a request body in call.body; end=1 on the last piece finishes
    // the pipe once the write succeeds.
    detail::add_binary_command(app, context, "plugin:http|fetch",
                               {{"rid", ArgType::Integer}, {"end", ArgType::Integer, Arg::Optional}},
                               [engine](const AppHandle&, detail::BinaryCall call, detail::BinaryReply reply) {
                                 auto rid = call.request.args.value("rid", json());
                                 // A missing or non-integer rid is treated like an unknown one and
                                 // answered with 404.
                                 auto pipe = rid.is_number_integer() ? engine->request_body(rid.get<std::uint64_t>()) : nullptr;
                                 if (!pipe) return reply.error(404, http::errors::unknown_request);
                                 // Only the integer 1 marks the end; 0, a missing value or 2 leave
                                 // the body open.
                                 const bool end = call.request.args.value("end", json(0)) == json(1);
                                 // The pipe is captured so it lives until the write completes. A
                                 // failed write answers 409 and never finishes the body.
                                 pipe->write(std::move(call.body), [pipe, end, reply](std::optional<std::string> failure) {
                                   if (failure) return reply.error(409, *failure);
                                   // finish runs after the write has completed, so the last piece
                                   // is in the pipe before the end is marked.
                                   if (end) pipe->finish();
                                   reply.json(nullptr);
                                 });
                               });
    detail::add_binary_command(app, context, "plugin:http|fetch_read_body", {{"rid", ArgType::Integer}},
                               [engine, readers](const AppHandle&, detail::BinaryCall call, detail::BinaryReply reply) {
                                 auto rid_value = call.request.args.value("rid", json());
                                 // Unlike the upload command, a non-integer rid here answers 400
                                 // rather than 404.
                                 if (!rid_value.is_number_integer()) return reply.error(400, http::errors::unknown_request);
                                 const auto rid = rid_value.get<std::uint64_t>();
                                 auto pipe = engine->response_body(rid);
                                 if (!pipe) return reply.error(404, http::errors::unknown_request);
                                 // Refused reads answer 403 and read failures answer 502. Every
                                 // piece goes out as raw bytes, including the empty one at the
                                 // end.
                                 if (!admitted(*engine, rid, call.request))
                                   return reply.error(403, http::errors::not_allowed(engine->current_url(rid)->serialize()));
                                 read_piece(engine, *readers, rid, pipe,
                                            {[reply](std::vector<std::uint8_t> piece) { reply.bytes(std::move(piece)); },
                                             [reply](std::string failure) { reply.error(502, failure); }});
                               });
  }

 private:
  // Created with the plugin and shared with every handler; on_exit stops it.
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
  std::shared_ptr<http::BodyReaders> readers_ =
      std::make_shared<http::BodyReaders>(piece_size, coalesce_moment, schedule_on_main_loop);
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<HttpPlugin>(); }

}  // namespace framework::plugins
