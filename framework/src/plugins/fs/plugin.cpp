// The page's file writing: "open" a path the save dialog returned, then "write" its bytes over
// the ipc scheme; "plugin:resources|close" closes it.

#include <framework/app.hpp>
#include <framework/plugins.hpp>

#include <boost/asio/post.hpp>

#include "ipc_scheme.hpp"
#include "plugins/fs/file_writer.hpp"
#include "resources.hpp"

// This opaque declaration is enough to cast the void* context for add_binary_command.
typedef struct _WebKitWebContext WebKitWebContext;

namespace framework::plugins {

namespace {

class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  std::vector<Command> commands() override {
    return {
        {"open",
         {{"path", ArgType::String}, {"options", ArgType::Object, Arg::Optional}},
         [](const AppHandle& app, Invoke invoke) {
           const json& args = invoke.request.args;
           // Missing options default to an empty object, which open_for_writing rejects because
           // write is not true.
           auto file = fs::open_for_writing(fs::file_scope_of(app), args["path"].get<std::string>(),
                                            args.value("options", json::object()));
           if (!file) return invoke.responder.reject(file.error());
           // The page gets back the id under which the file is kept in the application's
           // resources.
           invoke.responder.resolve(detail::resources_of(app).add(file.value()));
         }},
        {"write",
         {{"rid", ArgType::Integer}},
         [](const AppHandle&, Invoke invoke) {
           // The command is declared but always rejects; the bytes come through the binary route
           // registered below.
           invoke.responder.reject("File bytes are written through ipc://localhost/plugin:fs|write.");
         }},
    };
  }

  void setup_web_context(const AppHandle& app, void* web_context) override {
    detail::add_binary_command(
        app, static_cast<WebKitWebContext*>(web_context), "plugin:fs|write", {{"rid", ArgType::Integer}},
        [](const AppHandle& app, detail::BinaryCall call, detail::BinaryReply reply) {
          auto rid = call.request.args.value("rid", json());
          // A rid that is not an integer, or that names no WritableFile, gets 404.
          auto file = rid.is_number_integer() ? detail::resources_of(app).get<fs::WritableFile>(rid.get<std::uint64_t>()) : nullptr;
          if (!file) return reply.error(404, "resource id " + rid.dump() + " is invalid");
          // The write runs on the blocking pool, off the main thread. The captured shared_ptr
          // keeps the file and its descriptor alive until the write ends, even if the page closes
          // the resource meanwhile.
          asio::post(app.runtime().blocking_pool(), [file, body = std::move(call.body), reply] {
            auto written = file->write(body);
            if (!written) return reply.error(500, written.error());
            // On success the reply is the count of bytes written, as JSON.
            reply.json(written.value());
          });
        });
  }
};

}  // namespace

std::unique_ptr<Plugin> fs() { return std::make_unique<FsPlugin>(); }

}  // namespace framework::plugins
