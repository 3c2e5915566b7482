// Opening URLs outside the application, under the opener's allow-list: an entry that names an
// application admits its URL only for opening with that application.

#include <framework/app.hpp>
#include <framework/plugins.hpp>
#include <framework/url_scope.hpp>

#include "plugins/opener/launcher.hpp"

namespace framework::plugins {

namespace {

class OpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }

  std::vector<Command> commands() override {
    return {{"open_url",
             {{"url", ArgType::String}, {"with", ArgType::String, Arg::Optional}},
             [](const AppHandle&, Invoke invoke) {
               const json& args = invoke.request.args;
               const std::string url = args["url"].get<std::string>();
               std::optional<std::string> with;
               if (args.contains("with") && args["with"].is_string()) with = args["with"].get<std::string>();
               auto parts = parse_url(url);
               if (!parts || !invoke.request.scope || !scope_allows(*invoke.request.scope, *parts, with))
                 return invoke.responder.reject("Not allowed to open url " + url);
               auto opened = opener::open_url(*parts, url, with);
               if (!opened) return invoke.responder.reject(opened.error());
               invoke.responder.resolve(nullptr);
             }}};
  }
};

}  // namespace

std::unique_ptr<Plugin> opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace framework::plugins
